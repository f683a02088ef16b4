// The pool's operations on a table of its own in this process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "varpool/pool.h"

namespace {

// Exercises the pool's slot rules on a real shared table: one slot per name, freed slots reused,
// use counts that release a name at zero, and distinct answers for refusal. The fixture attaches a
// fresh object before each of its tests, so slot numbers can be asserted exactly from 0, and
// afterwards detaches before removing the object's name. The tests without the fixture cover a
// refused attachment, a pool that never attached, and how the object's name is formed.
class PoolTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // The number runs on across tests and the process id keeps parallel runs apart, so no
        // table is met twice.
        static int serial = 0;
        name_ = "/tn-pool-test." + std::to_string(getpid()) + "." + std::to_string(serial++);
        ASSERT_TRUE(pool_.attach(name_));
    }
    void TearDown() override {
        pool_.detach();
        tn::core::removeSharedMemory(name_);
    }
    std::string name_;
    VariablePool pool_;
};

TEST_F(PoolTable, AddingANameTwiceGivesOneSlotCountedOnce) {
    int a = pool_.addVar("speed");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(pool_.addVar("speed"), a);
    EXPECT_EQ(pool_.getVarEntry("speed"), a);
    // Use count 1: the next increment answers 2.
    EXPECT_EQ(pool_.incUseCount(a), 2);
    EXPECT_EQ(pool_.slotsInUse(), 1);
    // Names compare by case, so "Speed" is an unknown name here.
    EXPECT_EQ(pool_.getVarEntry("Speed"), -1);
}

TEST_F(PoolTable, FreedSlotIsReusedFirstAndStartsAfresh) {
    int a = pool_.addVar("a");
    pool_.addVar("b");
    ASSERT_EQ(pool_.setVal(a, 7.25), 1);
    // With the add's own 1, two increments make the count 3; deleteVar still frees the name at
    // once instead of counting down.
    pool_.incUseCount(a);
    pool_.incUseCount(a);
    ASSERT_EQ(pool_.deleteVar("a"), 1);
    EXPECT_EQ(pool_.getVarEntry("a"), -1);
    EXPECT_EQ(pool_.addVar("c"), 0);
    // Slot 0 was refilled and b still holds slot 1, so the extent stays at 2.
    EXPECT_EQ(pool_.slotsInUse(), 2);
    // Starting from -1 shows that getVal really wrote the 0; the 7.25 of the deleted variable must
    // not reappear.
    double v = -1;
    ASSERT_EQ(pool_.getVal(0, &v), 1);
    EXPECT_EQ(v, 0.0);
    // Count 1 again, so one decrement frees it.
    EXPECT_EQ(pool_.decUseCount(0), 0);
    EXPECT_EQ(pool_.getVarEntry("c"), -1);
}

TEST_F(PoolTable, IndexesOutsideTheSlotsInUseAreRefused) {
    pool_.addVar("x");
    pool_.addVar("y");
    double v = 0;
    // Slots 0 and 1 are in use, so 2 is the first index past them and 4096 the first past the
    // whole table; -1 is what a failed lookup returns.
    for (int index : {-1, 2, 4096, 100000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(pool_.getVal(index, &v), 0);
        EXPECT_EQ(pool_.setVal(index, 1.0), 0);
        EXPECT_EQ(pool_.deleteEntry(index), 0);
        EXPECT_EQ(pool_.incUseCount(index), 0);
        EXPECT_EQ(pool_.decUseCount(index), 0);
    }
    // Slot 1 is the last valid index and must have survived the refused deletes and decrements.
    EXPECT_EQ(pool_.getVal(1, &v), 1);
}

TEST_F(PoolTable, UseCountsFreeTheNameAtZero) {
    int a = pool_.addVar("shared");
    EXPECT_EQ(pool_.incUseCount(a), 2);
    EXPECT_EQ(pool_.decUseCount(a), 1);
    EXPECT_EQ(pool_.getVarEntry("shared"), a);
    EXPECT_EQ(pool_.decUseCount(a), 0);
    EXPECT_EQ(pool_.getVarEntry("shared"), -1);
}

TEST_F(PoolTable, BadNamesAreRefused) {
    EXPECT_EQ(pool_.addVar(nullptr), -1);
    EXPECT_EQ(pool_.addVar(""), -1);
    EXPECT_EQ(pool_.getVarEntry(""), -1);
    EXPECT_EQ(pool_.getVarEntry(nullptr), -1);
    EXPECT_EQ(pool_.deleteVar("none"), 0);
}

TEST_F(PoolTable, LongNamesKeepThirtyOneCharactersAndATerminator) {
    // A name of 31 characters just fits with its terminator; 32 and 40 are cut.
    for (size_t length : {31u, 32u, 40u}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        // The lengths give F, G and O as first letters (31 % 26 = 5, 32 % 26 = 6, 40 % 26 = 14),
        // so the names still differ after the cut.
        name[0] = static_cast<char>('A' + length % 26);
        int index = pool_.addVar(name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_EQ(pool_.addVar(name.c_str()), index);
        EXPECT_EQ(pool_.getVarEntry(name.c_str()), index);
        pool_.resetGetVarList();
        char *stored = nullptr;
        ASSERT_EQ(pool_.getNextVarName(&stored), 1);
        EXPECT_EQ(std::string(stored), name.substr(0, 31));
        ASSERT_EQ(pool_.deleteEntry(index), 1);
    }
    // Longer names meet on their first 31 characters.
    int index = pool_.addVar((std::string(31, 'z') + "-one").c_str());
    EXPECT_EQ(pool_.getVarEntry((std::string(31, 'z') + "-two").c_str()), index);
    // A shorter name is a different one: sharing the first 30 characters is not a match.
    EXPECT_EQ(pool_.getVarEntry(std::string(30, 'z').c_str()), -1);
}

TEST_F(PoolTable, EnumerationSkipsFreeSlotsAndStopsAtTheEnd) {
    for (const char *n : {"a", "b", "c", "d"})
        pool_.addVar(n);
    pool_.deleteVar("b");
    pool_.resetGetVarList();
    std::string seen;
    char *name = nullptr;
    while (pool_.getNextVarName(&name))
        seen += name;
    EXPECT_EQ(seen, "acd");
    // Past the end the enumeration keeps answering 0 until it is reset.
    EXPECT_EQ(pool_.getNextVarName(&name), 0);
    pool_.resetGetVarList();
    ASSERT_EQ(pool_.getNextVarName(&name), 1);
    EXPECT_STREQ(name, "a");
}

TEST_F(PoolTable, AFullPoolAnswersMinusTwo) {
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(pool_.addVar(("v" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(pool_.addVar("more"), -2);
    // A name already present is found even when no slot is free, so adding it again still
    // succeeds.
    EXPECT_EQ(pool_.addVar("v17"), 17);
    pool_.deleteEntry(100);
    EXPECT_EQ(pool_.addVar("more"), 100);
}

TEST_F(PoolTable, DamagedSlotsInUseIsClampedToTheTable) {
    pool_.addVar("a");
    // What a foreign program could leave in the shared table.
    tn::core::SharedMemory raw;
    // The status attached, not created, proves that this second mapping is the pool's own object,
    // so the writes below reach its table.
    ASSERT_EQ(raw.open(name_, sizeof(VarpoolObject)), tn::core::SharedMemoryStatus::attached);
    auto *object = static_cast<VarpoolObject *>(raw.data());
    object->table.header.slotsInUse = 1 << 30;
    std::memset(object->table.entries[5].name, 'q', 32); // no terminator
    EXPECT_EQ(pool_.slotsInUse(), 4096);
    // The search now covers all 4096 entries, the unterminated name among them, and must still end
    // with not found.
    EXPECT_EQ(pool_.getVarEntry("nowhere"), -1);
    double v;
    EXPECT_EQ(pool_.getVal(5000, &v), 0);
    pool_.resetGetVarList();
    char *name = nullptr;
    // The first call gives "a" from slot 0; the second passes the empty entries 1 to 4 and gives
    // entry 5, cut to 31 characters.
    ASSERT_EQ(pool_.getNextVarName(&name), 1);
    ASSERT_EQ(pool_.getNextVarName(&name), 1);
    EXPECT_EQ(std::strlen(name), 31u);
    object->table.header.slotsInUse = -5;
    EXPECT_EQ(pool_.slotsInUse(), 0);
    // With a negative extent taken as 0, even slot 0, which still holds "a", is refused.
    EXPECT_EQ(pool_.getVal(0, &v), 0);
}

TEST(PoolForeign, MismatchGoesToTheHostsMessageFunction) {
    // Static, because the lambda below captures nothing and could not reach a local variable.
    static std::string said;
    std::string name = "/tn-pool-test." + std::to_string(getpid()) + ".foreign";
    tn::core::SharedMemory foreign;
    // An object of 4096 bytes is far too small for 4096 entries, so attach must refuse it.
    ASSERT_EQ(foreign.open(name, 4096), tn::core::SharedMemoryStatus::created);
    setVarpoolMessageFunction(
        [](const char *text, const char *caption) { said = std::string(caption) + "|" + text; });
    VariablePool pool;
    EXPECT_FALSE(pool.attach(name));
    // Put back before the checks, so that later messages do not end up in this test's string.
    setVarpoolMessageFunction(nullptr);
    tn::core::removeSharedMemory(name);
    EXPECT_EQ(said, "varpool|Shared mem buffer mismatch!\n");
    EXPECT_FALSE(pool.attached());
    EXPECT_EQ(pool.getVarEntry("x"), -1);
}

// Without a table, calls that return a slot answer -1 and the others 0; -2 stays reserved for a
// full pool.
TEST(PoolWithout, AttachmentAnswersTheNoPoolResults) {
    VariablePool pool;
    double v = 0;
    char *name = nullptr;
    EXPECT_EQ(pool.getVarEntry("x"), -1);
    EXPECT_EQ(pool.addVar("x"), -1);
    EXPECT_EQ(pool.getVal(0, &v), 0);
    EXPECT_EQ(pool.setVal(0, 1), 0);
    EXPECT_EQ(pool.deleteEntry(0), 0);
    EXPECT_EQ(pool.getNextVarName(&name), 0);
    EXPECT_EQ(pool.incUseCount(0), 0);
    EXPECT_EQ(pool.decUseCount(0), 0);
}

TEST(PoolName, IsOnePerUserAndOnePerPrivateRuntimeFolder) {
    using tn::core::userSharedMemoryName;
    // The user's standard runtime folder gives the same name as a missing or empty one; only
    // another folder adds a suffix.
    EXPECT_EQ(userSharedMemoryName("TarnisIPCDataShare", 1000, "/run/user/1000"),
              "/TarnisIPCDataShare.1000");
    EXPECT_EQ(userSharedMemoryName("TarnisIPCDataShare", 1000, nullptr),
              "/TarnisIPCDataShare.1000");
    EXPECT_EQ(userSharedMemoryName("TarnisIPCDataShare", 1000, ""), "/TarnisIPCDataShare.1000");
    std::string a = userSharedMemoryName("TarnisIPCDataShare", 1000, "/tmp/a/runtime");
    std::string b = userSharedMemoryName("TarnisIPCDataShare", 1000, "/tmp/b/runtime");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("/TarnisIPCDataShare.1000.", 0), 0u);
    // A shared memory name may portably hold only its leading slash, so the folder's path cannot
    // go into it as it stands.
    EXPECT_EQ(a.find('/', 1), std::string::npos);
}

} // namespace

/*
 * Checks how a diagram password becomes its stored form and how a typed answer is compared with
 * that form. checkDiagramPassword accepts two stored forms, a salted hash and an older reversible
 * encoding cut to LEGACY_PASSWORD_LENGTH characters, and isHashedDiagramPassword tells them apart.
 * A null or empty password is stored as an empty string, which an empty answer matches. The
 * default password is global state, so the test that changes it puts the built-in one back before
 * it ends.
 */
#include "tarnis32/model/diagram_password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DiagramPassword, HashChecksTheWholePasswordOnly) {
    const char *password = "correct horse battery staple";
    std::string stored = hashDiagramPassword(password);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(isHashedDiagramPassword(stored.c_str()));
    // The strict bound leaves at least one character of the field over, room for a terminating
    // NUL.
    EXPECT_LT(stored.size(), size_t(DIAGRAM_PASSWORD_FIELD_SIZE));
    // Nothing of the password can be read from the stored form.
    EXPECT_EQ(stored.find("horse"), std::string::npos);
    // A field is written between double quotes: the hash needs no escapes.
    EXPECT_EQ(stored.find_first_of("\"\\\n\r"), std::string::npos);

    EXPECT_TRUE(checkDiagramPassword(stored.c_str(), password));
    // The old form kept only 10 characters; every character counts now.
    EXPECT_FALSE(checkDiagramPassword(stored.c_str(), "correct ho"));
    // Differs only in the last of the 28 characters, so a comparison that stopped early would
    // accept it.
    EXPECT_FALSE(checkDiagramPassword(stored.c_str(), "correct horse battery staplf"));
    EXPECT_FALSE(checkDiagramPassword(stored.c_str(), ""));
    EXPECT_FALSE(checkDiagramPassword(stored.c_str(), nullptr));
}

TEST(DiagramPassword, EachHashHasItsOwnSalt) {
    std::string a = hashDiagramPassword("secret");
    std::string b = hashDiagramPassword("secret");
    // Stored forms cannot be compared with each other. The check has only the stored text and the
    // answer to work from, so the salt must be part of that text.
    EXPECT_NE(a, b);
    EXPECT_TRUE(checkDiagramPassword(a.c_str(), "secret"));
    EXPECT_TRUE(checkDiagramPassword(b.c_str(), "secret"));
}

TEST(DiagramPassword, EmptyPasswordHasNoStoredForm) {
    EXPECT_EQ(hashDiagramPassword(""), "");
    EXPECT_EQ(hashDiagramPassword(nullptr), "");
    EXPECT_TRUE(checkDiagramPassword("", ""));
    EXPECT_TRUE(checkDiagramPassword(nullptr, nullptr));
    EXPECT_FALSE(checkDiagramPassword("", "anything"));
}

TEST(DiagramPassword, OldReversibleFormStillOpens) {
    struct Case {
        const char *plain;
        const char *typed;
        bool accepted;
    } cases[] = {
        {"pump", "pump", true},
        {"pump", "Pump", false},
        {"pump", "pum", false},
        {"pump", "pumps", false},
        // The old form kept 10 characters, so an answer is compared on those.
        {"abcdefghijKLMN", "abcdefghij", true},
        {"abcdefghijKLMN", "abcdefghijXYZ", true},
        {"abcdefghij", "abcdefghi", false},
        // Characters outside '0'..'z' were kept as they were.
        {"a b-c!", "a b-c!", true},
    };
    for (const Case &c : cases) {
        // Only what lies past the tenth character is ignored: "abcdefghi" against ten stored
        // characters is still refused.
        std::string stored = encodeLegacyDiagramPassword(c.plain);
        SCOPED_TRACE(std::string(c.plain) + " / " + c.typed);
        EXPECT_LE(stored.size(), size_t(LEGACY_PASSWORD_LENGTH));
        EXPECT_FALSE(isHashedDiagramPassword(stored.c_str()));
        EXPECT_EQ(checkDiagramPassword(stored.c_str(), c.typed), c.accepted);
    }
}

TEST(DiagramPassword, OldFormRoundTripsEveryTableCharacter) {
    std::string all;
    for (char c = '0'; c <= 'z'; ++c)
        all += c;
    // '0' (48) to 'z' (122) is 75 characters, so slices of ten leave a last one of five, where
    // substr stops at the end.
    for (size_t i = 0; i < all.size(); i += LEGACY_PASSWORD_LENGTH) {
        std::string plain = all.substr(i, LEGACY_PASSWORD_LENGTH);
        std::string stored = encodeLegacyDiagramPassword(plain.c_str());
        EXPECT_EQ(stored.size(), plain.size());
        // The table moves every character, so the stored form is never plain.
        for (size_t k = 0; k < plain.size(); ++k)
            EXPECT_NE(stored[k], plain[k]) << plain;
        EXPECT_EQ(decodeLegacyDiagramPassword(stored.c_str()), plain);
    }
}

TEST(DiagramPassword, OldFormLookingLikeAHashPrefixIsStillOld) {
    // Ten characters cannot be a hash, whatever they begin with.
    std::string stored = encodeLegacyDiagramPassword("x");
    std::string fake = "$argon2id$";
    EXPECT_FALSE(isHashedDiagramPassword(fake.c_str()));
    EXPECT_FALSE(checkDiagramPassword(fake.c_str(), "x"));
    EXPECT_TRUE(checkDiagramPassword(stored.c_str(), "x"));
}

TEST(DiagramPassword, DefaultPasswordSetting) {
    EXPECT_STREQ(getDefaultDiagramPassword(), "tarnis");
    // A copy, so that two results are compared even if the function hands back the same string
    // object. As each hash has its own salt, equal texts show that the hash was not made again.
    const std::string builtin = defaultDiagramPasswordStored();
    EXPECT_TRUE(checkDiagramPassword(builtin.c_str(), "tarnis"));
    // Made once per setting.
    EXPECT_EQ(defaultDiagramPasswordStored(), builtin);

    setDefaultDiagramPassword("plant-room");
    EXPECT_STREQ(getDefaultDiagramPassword(), "plant-room");
    const std::string &changed = defaultDiagramPasswordStored();
    EXPECT_TRUE(checkDiagramPassword(changed.c_str(), "plant-room"));
    EXPECT_FALSE(checkDiagramPassword(changed.c_str(), "tarnis"));

    // Null selects the built-in password again; without this, later tests in the process would see
    // "plant-room".
    setDefaultDiagramPassword(nullptr);
    EXPECT_STREQ(getDefaultDiagramPassword(), "tarnis");
    EXPECT_TRUE(checkDiagramPassword(defaultDiagramPasswordStored().c_str(), "tarnis"));
}

} // namespace

// Conversations between programs over the user's session bus. A service S
// is the bus name org.tarnis.dde.S; each of its topics is an object whose
// path is the escaped topic, with the one interface org.tarnis.dde.Topic.
// Values travel as text; formats travel by name ("CF_TEXT", "Csv", "Link").
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tn::ipc {

inline constexpr const char *kTopicInterface = "org.tarnis.dde.Topic";
inline constexpr const char *kServicePrefix = "org.tarnis.dde.";

// Every byte outside [A-Za-z0-9_] becomes '_' and two upper-case hex
// digits, so that any text makes a valid name element.
std::string escapeName(const std::string &text);
// "org.tarnis.dde." and the escaped service (a leading digit escaped too).
std::string serviceBusName(const std::string &service);
// "/" and the escaped topic ("/_" for an empty one).
std::string topicObjectPath(const std::string &topic);

// What a transaction came to. The D-Bus error of a refusal names the topic,
// item or format.
enum class Status {
    Ok,
    UnknownTopic,
    UnknownItem,
    UnknownFormat,
    NotProcessed,
    NotFound,  // nobody owns the service's bus name
    Timeout,
    Failed,
};

// DDE error codes in the order of their names (low byte is the index).
enum DdeError {
    kAdvAckTimeout = 0x4000,
    kBusy,
    kDataAckTimeout,
    kDllNotInitialized,
    kDllUsage,
    kExecAckTimeout,
    kInvalidParameter,
    kLowMemory,
    kMemoryError,
    kNotProcessed,
    kNoConvEstablished,
    kPokeAckTimeout,
    kPostMsgFailed,
    kReentrancy,
    kServerDied,
    kSysError,
    kUnadvAckTimeout,
    kUnfoundQueueId,
};
// The name of a DDE error code ("DataAckTimeout"); "" when unknown.
const char *ddeErrorName(int code);

struct Result {
    Status status = Status::Ok;
    std::string message;  // the D-Bus error text, or what went wrong
    bool ok() const { return status == Status::Ok; }
};

// ---- Server ---------------------------------------------------------------------

// The caller of a transaction: its unique bus name keys the conversation.
struct Caller {
    std::string name;
};

// The server's answers. Each callback may be left unset (the transaction is
// then not processed). Topics are looked up anew on every call, since blocks
// come and go.
struct ServerHandlers {
    std::function<bool(const std::string &topic)> hasTopic;
    // Called for every topic the server knows, to find the one of a path.
    std::function<void(const std::function<void(const std::string &topic)> &each)> forEachTopic;
    std::function<void(const Caller &, const std::string &topic)> connected;
    std::function<void(const Caller &, const std::string &topic)> disconnected;
    std::function<Result(const Caller &, const std::string &topic, const std::string &item,
                         const std::string &format, std::string *text)>
        request;
    std::function<Result(const Caller &, const std::string &topic, const std::string &item,
                         const std::string &format, const std::string &text)>
        poke;
    std::function<Result(const Caller &, const std::string &topic, const std::string &command)>
        execute;
    // Whether an advise link on (topic, item, format) may start.
    std::function<Result(const Caller &, const std::string &topic, const std::string &item,
                         const std::string &format)>
        adviseStart;
};

class Server {
  public:
    ~Server();
    // Owns the bus name of service on the session bus and serves every topic
    // path. Null when there is no session bus or the name is taken; why is
    // put into error.
    static std::unique_ptr<Server> start(const std::string &service, ServerHandlers handlers,
                                         std::string *error);
    // Sends Advise to every conversation holding an advise link on (topic,
    // item), with the text the request callback gives in the link's format.
    void notifyAdvise(const std::string &topic, const std::string &item);
    // Whether some caller holds a conversation on topic.
    bool hasConversation(const std::string &topic) const;
    const std::string &busName() const;

    struct Impl;

  private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

// ---- Client ---------------------------------------------------------------------

// Awaited calls run this until the reply is there or the time is up; the
// platform pump by default.
using PumpFn = void (*)();
void setClientPump(PumpFn pump);

inline constexpr int kTransactionTimeoutMs = 2500;
inline constexpr int kAdviseRequestTimeoutMs = 250;

// One conversation with (service, topic). Calls are asynchronous and awaited
// through the pump, so the service may be this very program.
class Conversation {
  public:
    Conversation(std::string service, std::string topic);
    ~Conversation();
    Conversation(const Conversation &) = delete;
    Conversation &operator=(const Conversation &) = delete;

    Result connect(int timeoutMs = kTransactionTimeoutMs);
    void disconnect();
    bool connected() const { return isConnected; }

    Result request(const std::string &item, const std::string &format, std::string *text,
                   int timeoutMs = kTransactionTimeoutMs);
    Result poke(const std::string &item, const std::string &format, const std::string &text,
                int timeoutMs = kTransactionTimeoutMs);
    Result execute(const std::string &command, int timeoutMs = kTransactionTimeoutMs);
    // Advise signals of the link arrive at onAdvise(item, format, text).
    Result startAdvise(const std::string &item, const std::string &format,
                       std::function<void(const std::string &, const std::string &,
                                          const std::string &)>
                           onAdvise,
                       int timeoutMs = kTransactionTimeoutMs);
    Result stopAdvise(const std::string &item, const std::string &format,
                      int timeoutMs = kTransactionTimeoutMs);

    const std::string &service() const { return serviceName; }
    const std::string &topic() const { return topicName; }

    struct Impl;

  private:
    std::string serviceName, topicName;
    bool isConnected = false;
    std::unique_ptr<Impl> impl;
};

// The DDE error code nearest to a failed transaction of the given kind
// ("request", "poke", "execute", "advise", "connect").
int nearestDdeError(const Result &result, const char *transaction);

}  // namespace tn::ipc

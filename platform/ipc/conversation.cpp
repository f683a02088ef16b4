/*
 * Carries DDE-style conversations over the D-Bus session bus. A service becomes a bus name and a
 * topic an object path, and both sides derive these with the same functions. Server answers for
 * all its topics through one virtual object, serves calls one at a time and remembers who talks
 * about what, so that it can push Advise signals and tidy up when a caller leaves the bus.
 * Conversation sends its calls asynchronously and waits by running a pump, so the caller's event
 * loop stays alive and other code can run during a wait.
 */
#include "platform/ipc/conversation.h"

#include "platform/ui/pump.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace tn::ipc {
namespace {

// The position in this table is the error code minus kAdvAckTimeout, so the order must follow the
// codes.
const char *const kErrorNames[] = {
    "ADVACKTIMEOUT", "Busy",          "DataAckTimeout",      "DLL_Not_Initialized",
    "DLL_Usage",     "ExeCackTimeout", "InvalidParameter",   "Low_Memory",
    "Memory_Error",  "NotProcessed",   "NO_CONV_ESTABLISHED", "PokeAckTimeout",
    "PostMsg_Failed", "REENTRANCY",    "SERVER_DIED",         "SYS_ERROR",
    "UNADVACKTIMEOUT", "UNFOUND_QUEUE_ID",
};

// These names travel over the bus: errorNameOf() picks them on the server and statusOfError()
// reads them on the client, so a change must reach both sides.
const char *const kUnknownTopic = "org.tarnis.dde.Error.UnknownTopic";
const char *const kUnknownItem = "org.tarnis.dde.Error.UnknownItem";
const char *const kUnknownFormat = "org.tarnis.dde.Error.UnknownFormat";
const char *const kNotProcessedError = "org.tarnis.dde.Error.NotProcessed";
const char *const kNoConversation = "org.tarnis.dde.Error.NoConversation";

// Strings are UTF-8 outside Qt. Passing the size keeps text after a zero character.
QString q(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string s(const QString &q) { return q.toUtf8().toStdString(); }

// A status without a name of its own, such as Failed or Timeout, reaches the client as
// NotProcessed; the message text still goes along.
const char *errorNameOf(Status status) {
    switch (status) {
    case Status::UnknownTopic: return kUnknownTopic;
    case Status::UnknownItem: return kUnknownItem;
    case Status::UnknownFormat: return kUnknownFormat;
    default: return kNotProcessedError;
    }
}

Status statusOfError(const QDBusMessage &reply) {
    QString name = reply.errorName();
    if (name == kUnknownTopic) return Status::UnknownTopic;
    if (name == kUnknownItem) return Status::UnknownItem;
    if (name == kUnknownFormat) return Status::UnknownFormat;
    if (name == kNotProcessedError || name == kNoConversation) return Status::NotProcessed;
    // What the bus itself answers when nobody owns the service's name.
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return Status::NotFound;
    // Covers the bus library's own timeout as well as the error await() makes up.
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout")
        return Status::Timeout;
    return Status::Failed;
}

// What introspect() returns for a known topic. It describes the members and argument counts that
// serve() accepts, so the two have to change together.
const char *const kIntrospection = R"(  <interface name="org.tarnis.dde.Topic">
    <method name="Connect"/>
    <method name="Disconnect"/>
    <method name="Request">
      <arg name="item" type="s" direction="in"/>
      <arg name="format" type="s" direction="in"/>
      <arg name="text" type="s" direction="out"/>
    </method>
    <method name="Poke">
      <arg name="item" type="s" direction="in"/>
      <arg name="format" type="s" direction="in"/>
      <arg name="text" type="s" direction="in"/>
    </method>
    <method name="Execute">
      <arg name="command" type="s" direction="in"/>
    </method>
    <method name="StartAdvise">
      <arg name="item" type="s" direction="in"/>
      <arg name="format" type="s" direction="in"/>
    </method>
    <method name="StopAdvise">
      <arg name="item" type="s" direction="in"/>
      <arg name="format" type="s" direction="in"/>
    </method>
    <signal name="Advise">
      <arg name="item" type="s"/>
      <arg name="format" type="s"/>
      <arg name="text" type="s"/>
    </signal>
  </interface>
)";

// One setting for all conversations of the process; null means defaultPump().
PumpFn clientPump = nullptr;

void defaultPump() {
    tn::ui::PumpResult pumped = tn::ui::pumpPendingEvents(nullptr);
    // Rests half a millisecond when there was nothing to do, so that waiting doesn't keep a
    // processor busy.
    if (!pumped.dispatched) QThread::usleep(500);
}

// Waits for the call through the pump, on the steady clock.
QDBusMessage await(QDBusPendingCall call, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Picked once per wait, so a pump set during a wait counts from the next one.
    PumpFn pump = clientPump ? clientPump : defaultPump;
    // The pump may run arbitrary handlers, including ones that start another call, so callers must
    // expect their own state to change while they wait. An answer that is already there is
    // returned even with a timeout of 0.
    while (!call.isFinished()) {
        // Giving up only stops the waiting; the server may still carry out the call.
        if (std::chrono::steady_clock::now() >= deadline)
            return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
                                             QStringLiteral("no answer in %1 ms").arg(timeoutMs));
        pump();
    }
    return call.reply();
}

} // namespace

std::string escapeName(const std::string &text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works on the bytes of the UTF-8 text, unsigned so that the shift gives 0 to 15: "my app"
    // becomes "my_20app", and a two-byte letter C3 A9 becomes "_C3_A9".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            out += char(c);
        } else {
            out += '_';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string serviceBusName(const std::string &service) {
    std::string element = escapeName(service);
    // An element of a bus name may be neither empty nor start with a digit: "3d" gives "_3d" after
    // the prefix, and an empty name gives "_".
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) element = "_" + element;
    return kServicePrefix + element;
}

std::string topicObjectPath(const std::string &topic) {
    // A slash is escaped to "_2F", so a topic is always a single path element. Digits may come
    // first in a path, so only the empty topic needs the underscore.
    std::string element = escapeName(topic);
    return "/" + (element.empty() ? std::string("_") : element);
}

const char *ddeErrorName(int code) {
    // kAdvAckTimeout itself gives index 0, "ADVACKTIMEOUT", and the next code "Busy". Codes
    // outside the table give an empty string, not null.
    int index = code - kAdvAckTimeout;
    if (index < 0 || index >= int(std::size(kErrorNames))) return "";
    return kErrorNames[index];
}

int nearestDdeError(const Result &result, const char *transaction) {
    // The transaction matters only for a timeout, where DDE has a code for each kind. Null or an
    // unlisted kind counts as a request for data.
    std::string kind = transaction ? transaction : "";
    switch (result.status) {
    case Status::Ok: return 0;
    case Status::NotFound: return kNoConvEstablished;
    case Status::Timeout:
        if (kind == "poke") return kPokeAckTimeout;
        if (kind == "execute") return kExecAckTimeout;
        if (kind == "advise") return kAdvAckTimeout;
        if (kind == "connect") return kNoConvEstablished;
        return kDataAckTimeout;
    case Status::NotProcessed:
    case Status::UnknownTopic:
    case Status::UnknownItem: return kNotProcessed;
    case Status::UnknownFormat: return kInvalidParameter;
    case Status::Failed: return kSysError;
    }
    // Reached only for a value that is none of the enumerators.
    return kSysError;
}

void setClientPump(PumpFn pump) { clientPump = pump; }

// ---- Server ---------------------------------------------------------------------

struct Server::Impl : public QDBusVirtualObject {
    std::string service, busName;
    ServerHandlers handlers;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher watcher;
    // caller -> topics in conversation; (topic, item) -> advising callers with formats
    std::map<std::string, std::set<std::string>> conversations;
    // An item can have several callers, and one caller several formats. An entry whose set runs
    // empty is removed, so finding a key means that somebody is advised.
    std::map<std::pair<std::string, std::string>, std::set<std::pair<std::string, std::string>>>
        adviseLinks;

    bool topicOfPath(const QString &path, std::string *topic) const {
        // The path is not decoded. Each known topic is escaped and compared instead, and the first
        // match wins; hasTopic can still turn it down. Without forEachTopic no path matches.
        std::string wanted = s(path);
        bool found = false;
        if (handlers.forEachTopic)
            handlers.forEachTopic([&](const std::string &t) {
                if (!found && topicObjectPath(t) == wanted) {
                    *topic = t;
                    found = true;
                }
            });
        return found && (!handlers.hasTopic || handlers.hasTopic(*topic));
    }

    QString introspect(const QString &path) const override {
        std::string topic;
        return topicOfPath(path, &topic) ? QString::fromLatin1(kIntrospection) : QString();
    }

    // Expects the topic to be gone from conversations already. It drops the caller's links on this
    // topic, leaves those of others, and calls the handler last, when the bookkeeping is complete.
    void endConversation(const std::string &caller, const std::string &topic) {
        for (auto it = adviseLinks.begin(); it != adviseLinks.end();) {
            if (it->first.first == topic) {
                for (auto l = it->second.begin(); l != it->second.end();)
                    l = l->first == caller ? it->second.erase(l) : std::next(l);
            }
            it = it->second.empty() ? adviseLinks.erase(it) : std::next(it);
        }
        if (handlers.disconnected) handlers.disconnected(Caller{caller}, topic);
    }

    // Runs when a watched caller vanishes from the bus, for example because its program ended
    // without a Disconnect.
    void callerLeft(const QString &name) {
        std::string caller = s(name);
        auto it = conversations.find(caller);
        if (it == conversations.end()) return;
        // Taken out of the map before the handlers run, since a handler may lead to changes in
        // conversations while this loop is going.
        std::set<std::string> topics = std::move(it->second);
        conversations.erase(it);
        watcher.removeWatchedService(name);
        for (const std::string &topic : topics) endConversation(caller, topic);
    }

    bool reply(const QDBusMessage &message, const QDBusConnection &connection, const Result &r,
               const QList<QVariant> &out = {}) {
        // Values go back only with success; on an error out is ignored and the client gets the
        // name and the message. The result is always true, so serve() can return it directly.
        if (r.ok())
            connection.send(message.createReply(out));
        else
            connection.send(message.createErrorReply(QString::fromLatin1(errorNameOf(r.status)),
                                                     q(r.message)));
        return true;
    }

    // Calls are served one at a time: a call that comes while another is
    // served (its handler's message box runs an event loop) waits its turn
    // and is answered later, never inside that call.
    struct Waiting {
        QDBusMessage message;
        QDBusConnection connection;
    };
    std::deque<Waiting> waiting;
    bool serving = false;
    bool turnPosted = false;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // False leaves the message to Qt, which is how calls to other interfaces are declined.
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        if (message.interface() != QLatin1String(kTopicInterface)) return false;
        // A new call also queues while others wait, even if none is being served, so it can't
        // overtake them.
        if (serving || !waiting.empty()) {
            // Tells Qt that the answer comes later; the stored copy of the message is what the
            // reply is made from.
            message.setDelayedReply(true);
            waiting.push_back({message, connection});
            postTurn();
            return true;
        }
        serveInTurn(message, connection);
        return true;
    }

    void serveInTurn(const QDBusMessage &message, const QDBusConnection &connection) {
        // While this is set, calls that arrive through an event loop inside the handler go to the
        // queue instead of starting a second serve().
        serving = true;
        serve(message, connection);
        serving = false;
        // Turns that came up during this call did nothing, because serving was set, so a new one
        // is needed. If B and C arrive while A is served, this posts the turn for B, and the end
        // of B posts the one for C.
        if (!waiting.empty()) postTurn();
    }

    // The next waiting call, from the event loop: one per turn, so a long
    // queue is served without nesting.
    void postTurn() {
        // One pending turn is enough, however many calls arrive.
        if (turnPosted) return;
        turnPosted = true;
        // With this as the context object, Qt drops the turn if the Impl is destroyed first.
        QTimer::singleShot(0, this, [this] {
            turnPosted = false;
            if (serving || waiting.empty()) return;
            // Moved out and popped before serving, because the queue may grow while the handler
            // runs.
            Waiting next = std::move(waiting.front());
            waiting.pop_front();
            serveInTurn(next.message, next.connection);
        });
    }

    bool serve(const QDBusMessage &message, const QDBusConnection &connection) {
        std::string topic;
        // The topic is checked before the member, so a wrong path is reported as an unknown topic
        // whatever the method.
        if (!topicOfPath(message.path(), &topic))
            return reply(message, connection,
                         {Status::UnknownTopic, "unknown topic '" + s(message.path()) + "'"});
        // The sender's bus name is the key for its conversations and links, and the address for
        // Advise signals.
        Caller caller{s(message.service())};
        QList<QVariant> args = message.arguments();
        auto arg = [&](int i) { return i < args.size() ? s(args[i].toString()) : std::string(); };
        QString member = message.member();
        // The count must match exactly; otherwise the call falls through to the unknown method
        // answer at the end.
        auto needs = [&](int n) { return args.size() == n; };
        if (member == "Connect" && needs(0)) {
            auto &topics = conversations[caller.name];
            // A caller is watched once, from its first topic on, not once for each topic.
            if (topics.empty()) watcher.addWatchedService(message.service());
            // Connecting again to the same topic succeeds but doesn't call the handler a second
            // time.
            if (topics.insert(topic).second && handlers.connected) handlers.connected(caller, topic);
            return reply(message, connection, {});
        }
        if (member == "Disconnect" && needs(0)) {
            auto it = conversations.find(caller.name);
            // A Disconnect without a conversation changes nothing and is still answered with
            // success.
            if (it != conversations.end() && it->second.erase(topic)) {
                if (it->second.empty()) {
                    // The last topic is gone, so the caller need not be watched any more.
                    conversations.erase(it);
                    watcher.removeWatchedService(message.service());
                }
                endConversation(caller.name, topic);
            }
            return reply(message, connection, {});
        }
        if (member == "Request" && needs(2)) {
            std::string text;
            // No conversation is required here: a request is served whether or not the caller sent
            // Connect first. The same holds for Poke and Execute.
            Result r = handlers.request ? handlers.request(caller, topic, arg(0), arg(1), &text)
                                        : Result{Status::NotProcessed, "request not served"};
            return reply(message, connection, r, {q(text)});
        }
        if (member == "Poke" && needs(3)) {
            Result r = handlers.poke ? handlers.poke(caller, topic, arg(0), arg(1), arg(2))
                                     : Result{Status::NotProcessed, "poke not served"};
            return reply(message, connection, r);
        }
        if (member == "Execute" && needs(1)) {
            Result r = handlers.execute ? handlers.execute(caller, topic, arg(0))
                                        : Result{Status::NotProcessed, "execute not served"};
            return reply(message, connection, r);
        }
        if (member == "StartAdvise" && needs(2)) {
            Result r = handlers.adviseStart ? handlers.adviseStart(caller, topic, arg(0), arg(1))
                                            : Result{Status::NotProcessed, "advise not served"};
            if (r.ok()) {
                // Recorded only once the handler has agreed. The sets swallow a repeated
                // StartAdvise with the same item and format.
                adviseLinks[{topic, arg(0)}].insert({caller.name, arg(1)});
                // Advising counts as a conversation, even without a Connect. The caller is
                // therefore watched, and callerLeft() finds its links if it vanishes.
                auto &topics = conversations[caller.name];
                if (topics.empty()) watcher.addWatchedService(message.service());
                topics.insert(topic);
            }
            return reply(message, connection, r);
        }
        if (member == "StopAdvise" && needs(2)) {
            // Removes just this caller's link for this format; the conversation goes on, and
            // stopping something never started is a success.
            auto it = adviseLinks.find({topic, arg(0)});
            if (it != adviseLinks.end()) {
                it->second.erase({caller.name, arg(1)});
                if (it->second.empty()) adviseLinks.erase(it);
            }
            return reply(message, connection, {});
        }
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
            QStringLiteral("no method '%1' with these arguments").arg(member)));
        return true;
    }
};

Server::Server(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

Server::~Server() {
    // Takes the objects off the bus while the Impl still exists, then gives up the name so that
    // another process can claim it.
    if (!impl) return;
    impl->bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    impl->bus.unregisterService(q(impl->busName));
}

std::unique_ptr<Server> Server::start(const std::string &service, ServerHandlers handlers,
                                      std::string *error) {
    auto impl = std::make_unique<Impl>();
    impl->service = service;
    impl->busName = serviceBusName(service);
    impl->handlers = std::move(handlers);
    // The single way out for errors; returning lets go of impl and everything made so far.
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return std::unique_ptr<Server>();
    };
    if (!impl->bus.isConnected()) return fail("no session bus: " + s(impl->bus.lastError().message()));
    // One object at the root with SubPath receives the calls for all paths below it, so topics may
    // come and go without registering. It is in place before the name is claimed, so a client that
    // sees the name can be answered.
    if (!impl->bus.registerVirtualObject(QStringLiteral("/"), impl.get(), QDBusConnection::SubPath))
        return fail("the objects of the topics could not be registered");
    auto *iface = impl->bus.interface();
    // Without queueing, a second server for the same service fails at once instead of waiting for
    // the first to quit.
    auto owned = iface->registerService(q(impl->busName), QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Undone by hand, because the object is destroyed on return.
        impl->bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        return fail("the bus name " + impl->busName + " is taken");
    }
    impl->watcher.setConnection(impl->bus);
    impl->watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    Impl *raw = impl.get();
    // The raw pointer is good for as long as the signal can come: the watcher is a member of the
    // same Impl, and the connection ends with it.
    QObject::connect(&impl->watcher, &QDBusServiceWatcher::serviceUnregistered,
                     [raw](const QString &name) { raw->callerLeft(name); });
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::notifyAdvise(const std::string &topic, const std::string &item) {
    auto it = impl->adviseLinks.find({topic, item});
    if (it == impl->adviseLinks.end()) return;
    // A copy, because the request handler may run an event loop in which links are added or
    // removed.
    auto links = it->second;
    for (const auto &[caller, format] : links) {
        std::string text;
        // Each link asks the request handler anew, since the text depends on caller and format. A
        // link whose request fails gets no signal this time but stays recorded.
        if (!impl->handlers.request ||
            !impl->handlers.request(Caller{caller}, topic, item, format, &text).ok())
            continue;
        // Addressed to the one caller, so other clients of the topic don't receive it.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            q(caller), q(topicObjectPath(topic)), QString::fromLatin1(kTopicInterface),
            QStringLiteral("Advise"));
        signal << q(item) << q(format) << q(text);
        impl->bus.send(signal);
    }
}

bool Server::hasConversation(const std::string &topic) const {
    for (const auto &[caller, topics] : impl->conversations)
        if (topics.count(topic)) return true;
    return false;
}

const std::string &Server::busName() const { return impl->busName; }



// ---- Client ---------------------------------------------------------------------

class AdviseReceiver : public QObject {
    Q_OBJECT
  public:
    // Keyed by item and format alone, because a receiver belongs to one Conversation and so to one
    // topic.
    std::map<std::pair<std::string, std::string>,
             std::function<void(const std::string &, const std::string &, const std::string &)>>
        links;
  public Q_SLOTS:
    void advise(const QString &item, const QString &format, const QString &text) {
        // A signal without an entry is ignored, such as one still on its way when stopAdvise() was
        // called.
        auto it = links.find({s(item), s(format)});
        if (it != links.end() && it->second) it->second(s(item), s(format), s(text));
    }
};

struct Conversation::Impl {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString busName, path;
    AdviseReceiver receiver;
    // Set once the bus delivers Advise signals to receiver; that one subscription serves all
    // items.
    bool listening = false;

    // The way of all client calls that expect an answer: build the message, send it, wait in
    // await(), and turn an error reply into a Status. answer is written only on success.
    Result call(const char *member, const QList<QVariant> &args, int timeoutMs,
                QDBusMessage *answer = nullptr) {
        if (!bus.isConnected()) return {Status::Failed, "no session bus"};
        QDBusMessage message = QDBusMessage::createMethodCall(
            busName, path, QString::fromLatin1(kTopicInterface), QString::fromLatin1(member));
        message.setArguments(args);
        // The bus starts no program for a name nobody owns.
        message.setAutoStartService(false);
        // The timeout is given to the bus and to await(). Whichever runs out first, the result is
        // Status::Timeout.
        QDBusMessage reply = await(bus.asyncCall(message, timeoutMs), timeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return {statusOfError(reply), s(reply.errorMessage())};
        if (answer) *answer = reply;
        return {};
    }
};

Conversation::Conversation(std::string service, std::string topic)
    : serviceName(std::move(service)), topicName(std::move(topic)), impl(std::make_unique<Impl>()) {
    // Only the names are worked out here; nothing is sent until connect() or another call.
    impl->busName = q(serviceBusName(serviceName));
    impl->path = q(topicObjectPath(topicName));
}

Conversation::~Conversation() {
    if (isConnected && impl->bus.isConnected()) {
        // Nobody waits for the answer of a parting call.
        QDBusMessage message = QDBusMessage::createMethodCall(
            impl->busName, impl->path, QString::fromLatin1(kTopicInterface),
            QStringLiteral("Disconnect"));
        message.setAutoStartService(false);
        impl->bus.asyncCall(message, kTransactionTimeoutMs);
    }
    // Names the same path, interface, signal and slot as the subscription in startAdvise(), as Qt
    // needs to find it. receiver is about to be destroyed.
    if (impl->listening)
        impl->bus.disconnect(QString(), impl->path, QString::fromLatin1(kTopicInterface),
                             QStringLiteral("Advise"), &impl->receiver,
                             SLOT(advise(QString, QString, QString)));
}

Result Conversation::connect(int timeoutMs) {
    Result r = impl->call("Connect", {}, timeoutMs);
    // Also cleared by a repeated connect() that fails. The flag decides whether a Disconnect is
    // sent later; the other calls don't look at it.
    isConnected = r.ok();
    return r;
}

void Conversation::disconnect() {
    if (!isConnected) return;
    // The result is dropped: the conversation counts as over even if the server is gone. Clearing
    // the flag afterwards keeps the destructor from sending a second Disconnect.
    impl->call("Disconnect", {}, kTransactionTimeoutMs);
    isConnected = false;
}

Result Conversation::request(const std::string &item, const std::string &format, std::string *text,
                             int timeoutMs) {
    QDBusMessage answer;
    Result r = impl->call("Request", {q(item), q(format)}, timeoutMs, &answer);
    // On failure *text keeps what it held; a successful answer without a value makes it empty.
    if (r.ok() && text) {
        QList<QVariant> out = answer.arguments();
        *text = out.isEmpty() ? std::string() : s(out.first().toString());
    }
    return r;
}

Result Conversation::poke(const std::string &item, const std::string &format,
                          const std::string &text, int timeoutMs) {
    // To report a failure as a DDE code, nearestDdeError() needs the kind "poke" to tell this
    // timeout from that of a request.
    return impl->call("Poke", {q(item), q(format), q(text)}, timeoutMs);
}

Result Conversation::execute(const std::string &command, int timeoutMs) {
    return impl->call("Execute", {q(command)}, timeoutMs);
}

Result Conversation::startAdvise(
    const std::string &item, const std::string &format,
    std::function<void(const std::string &, const std::string &, const std::string &)> onAdvise,
    int timeoutMs) {
    // Listening starts before the server is asked, so the subscription is already there when the
    // first signal is sent. If it could not be made, the flag stays false and the next call tries
    // again.
    if (!impl->listening)
        // Any sender: the owner of the service's name is looked up late,
        // and the signal is addressed to this connection anyway.
        impl->listening = impl->bus.connect(QString(), impl->path,
                                            QString::fromLatin1(kTopicInterface),
                                            QStringLiteral("Advise"), &impl->receiver,
                                            SLOT(advise(QString, QString, QString)));
    Result r = impl->call("StartAdvise", {q(item), q(format)}, timeoutMs);
    // Stored only when the server agreed. Starting the same item and format again replaces the
    // earlier callback.
    if (r.ok()) impl->receiver.links[{item, format}] = std::move(onAdvise);
    return r;
}

Result Conversation::stopAdvise(const std::string &item, const std::string &format, int timeoutMs) {
    // Erased before the call, so signals that arrive during the wait are no longer passed on, and
    // the callback stays gone even if the call fails. The subscription itself remains until the
    // destructor.
    impl->receiver.links.erase({item, format});
    return impl->call("StopAdvise", {q(item), q(format)}, timeoutMs);
}

}  // namespace tn::ipc

#include "conversation.moc"

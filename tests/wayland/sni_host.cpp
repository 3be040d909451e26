// A tray for the tests: the StatusNotifierWatcher of the session bus, with a host always there,
// as a panel's tray (waybar, swaybar, KDE's) provides it. It prints a line for each icon that
// comes and goes, and does to the newest icon what a tray does on a click, one command a line
// from its standard input:
//   activate X Y | secondary X Y | menu X Y   -> the item's Activate, SecondaryActivate,
//                                                 ContextMenu; prints "done NAME" or "error ..."
//   get PROPERTY                               -> prints "PROPERTY VALUE" (ToolTip: its title)
// It prints "ready" once it owns the watcher's name, and ends with its standard input.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Flushes after each line: on a pipe stdout is block-buffered, and a test waiting for the line
// would not see it until the buffer filled or the program ended.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The watcher as one virtual object: handleMessage() adds items, gone_ reports the bus names that
// vanish and forget() takes their items out. It all runs on the event loop, so items_ needs no
// lock.
class Watcher final : public QDBusVirtualObject {
  public:
    explicit Watcher(QDBusConnection bus)
        : bus_(bus), gone_(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
        QObject::connect(&gone_, &QDBusServiceWatcher::serviceUnregistered,
                         [this](const QString& service) { forget(service); });
    }

    QString introspect(const QString& path) const override {
        if (path != kWatcherPath) {
            return {};
        }
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    // Answers calls by hand, since a virtual object has no slots for Qt to dispatch to. True means
    // a reply has been sent; false leaves it to Qt to answer with an error, so a branch must do
    // exactly one of the two.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == kWatcher && member == "RegisterStatusNotifierItem" &&
            args.size() == 1) {
            // A service name (the item at /StatusNotifierItem) or the item's object path on
            // the caller's own connection.
            QString service = args[0].toString();
            QString path = QStringLiteral("/StatusNotifierItem");
            // The item is kept as bus name plus path in one string: org.test.App becomes
            // org.test.App/StatusNotifierItem, while /tray/1 sent by :1.42 becomes :1.42/tray/1.
            if (service.startsWith('/')) {
                path = service;
                service = message.service();
            }
            const QString item = service + path;
            // An item registering twice still gets its reply, but is listed and announced once.
            if (!items_.contains(item)) {
                items_.append(item);
                gone_.addWatchedService(service);
                say("registered " + item);
                notify("StatusNotifierItemRegistered", item);
            }
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == kWatcher && member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == kProperties && member == "Get" && args.size() == 2 &&
            args[0].toString() == kWatcher) {
            const QVariant value = property(args[1].toString());
            if (!value.isValid()) {
                connection.send(
                    message.createErrorReply(QDBusError::UnknownProperty, args[1].toString()));
                return true;
            }
            // Get is declared to return a variant, so the value is wrapped; a bare list would give
            // the reply the wrong type.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.interface() == kProperties && member == "GetAll") {
            QVariantMap all;
            for (const char* name : {"RegisteredStatusNotifierItems",
                                     "IsStatusNotifierHostRegistered", "ProtocolVersion"}) {
                // Each name here must be one property() knows, as an invalid value cannot be
                // marshalled into the reply.
                all.insert(name, property(name));
            }
            connection.send(message.createReply(all));
            return true;
        }
        return false;
    }

    // The newest icon: its bus name and object path.
    bool newest(QString* service, QString* path) const {
        if (items_.isEmpty()) {
            return false;
        }
        const QString& item = items_.last();
        // A bus name cannot contain a slash, so the first one starts the path: :1.42/tray/1 splits
        // into :1.42 and /tray/1.
        const qsizetype slash = item.indexOf('/');
        *service = item.left(slash);
        *path = item.mid(slash);
        return true;
    }

  private:
    QVariant property(const QString& name) const {
        if (name == "RegisteredStatusNotifierItems") {
            return QVariant::fromValue(items_);
        }
        if (name == "IsStatusNotifierHostRegistered") {
            return true;
        }
        if (name == "ProtocolVersion") {
            return 0;
        }
        return {};
    }

    void notify(const char* signal, const QString& item) {
        QDBusMessage m = QDBusMessage::createSignal(kWatcherPath, kWatcher, signal);
        m << item;
        bus_.send(m);
    }

    // Runs when a bus name loses its owner; one program may have registered several items, and all
    // of them go.
    void forget(const QString& service) {
        // Backwards, because takeAt() shifts the later items down and a forward loop would skip
        // the one after each removal.
        for (qsizetype i = items_.size() - 1; i >= 0; --i) {
            // The slash ends the name: without it, :1.4 leaving would also take the items of
            // :1.42.
            if (items_[i].startsWith(service + '/')) {
                const QString item = items_.takeAt(i);
                say("unregistered " + item);
                notify("StatusNotifierItemUnregistered", item);
            }
        }
        gone_.removeWatchedService(service);
    }

    QDBusConnection bus_;
    QDBusServiceWatcher gone_;
    // Bus name plus path of each item, without duplicates, in order of registration, which is what
    // makes the last one the newest.
    QStringList items_;
};

// The title of a ToolTip value, (s a(iiay) s s): icon name, pixmaps, title, text.
QString toolTipTitle(const QDBusArgument& arg) {
    // A QDBusArgument is read front to back, so the icon and the pixmaps have to be extracted just
    // to reach the title.
    QString icon;
    QString title;
    QString text;
    arg.beginStructure();
    arg >> icon;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title;
}

// Turns one input line into one call on the newest icon: "activate 10 20" calls Activate(10, 20),
// "get Title" reads the item's Title property. The answer is printed later, from the event loop,
// so answers to quick successive commands may come in another order.
void command(QDBusConnection bus, const Watcher& watcher, const QString& line) {
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return;
    }
    QString service;
    QString path;
    if (!watcher.newest(&service, &path)) {
        say("error no icon");
        return;
    }
    const QString& verb = words[0];
    QDBusMessage call;
    if (verb == "get" && words.size() == 2) {
        call = QDBusMessage::createMethodCall(service, path, kProperties, "Get");
        call << kItem << words[1];
    } else {
        static const QMap<QString, QString> kMethods = {
            {"activate", "Activate"}, {"secondary", "SecondaryActivate"}, {"menu", "ContextMenu"}};
        if (!kMethods.contains(verb) || words.size() != 3) {
            say("error unknown command: " + line);
            return;
        }
        call = QDBusMessage::createMethodCall(service, path, kItem, kMethods[verb]);
        // toInt() gives 0 for a word that isn't a number. The arguments must go out as integers,
        // the type the item's methods take.
        call << words[1].toInt() << words[2].toInt();
    }
    // Not waited for here: the item may answer only after what the call started (a message
    // box, say) is over, and the tray goes on meanwhile.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // verb and words are copied because command() has returned by the time the reply comes. The
    // pending watcher has no parent, so it is disposed of here, through deleteLater() since it is
    // still emitting the signal.
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, [verb, words](auto* done) {
        const QDBusMessage reply = done->reply();
        done->deleteLater();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            say("error " + reply.errorName() + " " + reply.errorMessage());
            return;
        }
        if (verb != "get") {
            say("done " + verb);
            return;
        }
        const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
        // Qt leaves a structure it has no type for as a QDBusArgument, which toString() could not
        // print.
        if (value.canConvert<QDBusArgument>() && words[1] == "ToolTip") {
            say(words[1] + " " + toolTipTitle(value.value<QDBusArgument>()));
        } else {
            say(words[1] + " " + value.toString());
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say("error no session bus: " + bus.lastError().message());
        return 1;
    }
    Watcher watcher(bus);
    // The object goes first, so that a client which sees the name appear finds the object already
    // there.
    if (!bus.registerVirtualObject(kWatcherPath, &watcher) || !bus.registerService(kWatcher)) {
        say("error cannot own " + kWatcher + ": " + bus.lastError().message());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error. The notifier is switched off because a descriptor at its
        // end stays readable and would keep firing.
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        // A read may end in mid-line or hold several lines. After "get Ti" nothing runs; once
        // "tle" and a newline follow, the loop runs "get Title" and keeps whatever comes after the
        // newline.
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            command(bus, watcher, QString::fromStdString(pending.substr(0, end)));
            pending.erase(0, end + 1);
        }
    });
    // What arrives between this line and exec() waits for the event loop, so a test may send
    // commands at once.
    say("ready");
    return app.exec();
}

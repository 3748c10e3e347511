// gatewaysim: a stand-in for the SMS/MMS gateway on 127.0.0.1, for tests and demo runs.
#include "tools/gatewaysim/Sim.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QString>

#include <httplib.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const char* kUsage =
    "usage: gatewaysim [--port N] [--control-port N] [--demo] [--config FILE]\n"
    "                  [--account name=NAME,password=PWD[,balance=N][,accStatus=N][,disabled=1][,mmsEnabled=0]...]\n"
    "                  [--servers h1:p1,h2:p2] [--black-words w1,w2] [--receive-batch N]\n"
    "                  [--fault MODE] [--fault-message TEXT] [--hang-ms N] [--fail-after N]\n"
    "                  [--files DIR] [--no-range] [--exit-on-eof] [--verbose]\n"
    "See tools/gatewaysim/README.md.\n";

// A socket bound to the port but not listening: connections are refused,
// and nobody else takes the port meanwhile.
int BindPlaceholder(int port, int* boundPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (boundPort)
        *boundPort = ntohs(a.sin_port);
    return fd;
}

void Install(httplib::Server& s, sim::State& st, bool gateway)
{
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    auto handler = [&st, gateway](const httplib::Request& req, httplib::Response& res) {
        const std::string& target = req.target;
        const auto q = target.find('?');
        const QByteArray query = q == std::string::npos ? QByteArray() : QByteArray::fromStdString(target.substr(q + 1));
        const QString path = QString::fromStdString(req.path);
        sim::Reply r;
        if (path == QLatin1String("/__sim/redirect")) {
            // For HTTP client tests: a redirect to any address.
            res.status = 302;
            res.set_header("Location", req.get_param_value("to"));
            return;
        }
        if (path == QLatin1String("/__sim/trickle")) {
            // For HTTP client tests: a body sent in chunks with pauses between them.
            const int chunks = std::max(1, std::atoi(req.get_param_value("chunks").c_str()));
            const int delay = std::max(0, std::atoi(req.get_param_value("delayMs").c_str()));
            res.set_chunked_content_provider("text/plain", [chunks, delay, n = 0](size_t, httplib::DataSink& sink) mutable {
                if (n >= chunks) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                const std::string piece = "chunk" + std::to_string(n++) + "\n";
                return sink.write(piece.data(), piece.size());
            });
            return;
        }
        if (gateway && req.method == "GET" && !path.startsWith(QLatin1String("/__sim/"))) {
            sim::FileReply f = st.HandleFile(path, QByteArray::fromStdString(req.get_header_value("Range")));
            if (f.found) {
                // The ranges are answered here; the library must not cut the body again.
                const_cast<httplib::Request&>(req).ranges.clear();
                if (f.hangMs > 0)
                    st.WaitHang(f.hangMs, f.gen);
                res.status = f.status;
                if (f.acceptRanges)
                    res.set_header("Accept-Ranges", "bytes");
                if (!f.contentRange.isEmpty())
                    res.set_header("Content-Range", f.contentRange.toStdString());
                if (f.stream) {
                    // The file over and over, from streamFrom, until the length or the client ends it.
                    auto data = std::make_shared<std::string>(f.streamData.toStdString());
                    const size_t from = size_t(f.streamFrom);
                    auto piece = [data, from](size_t offset, size_t most, httplib::DataSink& sink) {
                        const size_t at = (from + offset) % data->size();
                        const size_t n = std::min({most, data->size() - at, size_t(64 * 1024)});
                        return sink.write(data->data() + at, n);
                    };
                    if (f.streamLength < 0) {
                        res.set_header("Connection", "close");
                        res.set_content_provider("application/octet-stream",
                                                 [piece](size_t offset, httplib::DataSink& sink) {
                                                     return piece(offset, size_t(-1), sink);
                                                 });
                    } else {
                        res.set_content_provider(size_t(f.streamLength), "application/octet-stream",
                                                 [piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                                     return piece(offset, length, sink);
                                                 });
                    }
                    return;
                }
                if (f.noLength) {
                    // Close-delimited: a cut body ends cleanly and looks whole to the client.
                    auto body = std::make_shared<std::string>(f.body.toStdString());
                    const size_t sendable = f.cut ? body->size() / 2 : body->size();
                    res.set_header("Connection", "close");
                    res.set_content_provider("application/octet-stream",
                                             [body, sendable](size_t offset, httplib::DataSink& sink) {
                                                 if (offset < sendable)
                                                     sink.write(body->data() + offset, sendable - offset);
                                                 else
                                                     sink.done();
                                                 return true;
                                             });
                    return;
                }
                if (f.trickle) {
                    auto body = std::make_shared<std::string>(f.body.toStdString());
                    const size_t piece = body->size() / 10 + 1;
                    res.set_content_provider(body->size(), "application/octet-stream",
                                             [body, piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                 sink.write(body->data() + offset, std::min({piece, length, body->size() - offset}));
                                                 return true;
                                             });
                    return;
                }
                if (f.cut || f.drop) {
                    auto body = std::make_shared<std::string>(f.body.toStdString());
                    const size_t sendable = f.drop ? 0 : body->size() / 2;
                    res.set_content_provider(body->size(), "application/octet-stream",
                                             [body, sendable](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (offset >= sendable)
                                                     return false;
                                                 sink.write(body->data() + offset, sendable - offset);
                                                 return true;
                                             });
                    return;
                }
                res.set_content(f.body.toStdString(), "application/octet-stream");
                return;
            }
        }
        if (path.startsWith(QLatin1String("/__sim/"))) {
            r = st.HandleControl(QString::fromStdString(req.method), path, query, QByteArray::fromStdString(req.body));
        } else if (!gateway) {
            r.status = 404;
            r.body = "the control port serves /__sim/ only";
            r.contentType = "text/plain";
        } else {
            QList<sim::Upload> files;
            for (const auto& f : req.files) {
                sim::Upload u;
                u.fileName = QString::fromStdString(f.second.filename);
                u.contentType = QString::fromStdString(f.second.content_type);
                u.data = QByteArray::fromStdString(f.second.content);
                if (f.second.name == "uploadMms.file")
                    files << u;
            }
            r = st.HandleGateway(QString::fromStdString(req.method), path, query, QByteArray::fromStdString(req.body),
                                 QByteArray::fromStdString(req.get_header_value("Content-Type")), files);
        }
        if (r.hangMs > 0)
            st.WaitHang(r.hangMs, r.gen);
        res.status = r.status;
        if (r.trickleMs > 0) {
            // One byte per pause; a reset or a new fault sends the rest at once.
            auto body = std::make_shared<std::string>(r.body.toStdString());
            res.set_content_provider(body->size(), r.contentType.toStdString(),
                                     [body, &st, ms = r.trickleMs, gen = r.gen](size_t offset, size_t,
                                                                                httplib::DataSink& sink) {
                                         const bool released = !st.WaitHang(ms, gen);
                                         const size_t n = released ? body->size() - offset : 1;
                                         return sink.write(body->data() + offset, n);
                                     });
            return;
        }
        if (r.drop) {
            // Headers go out, then the connection breaks before the body.
            res.set_content_provider(size_t(r.body.size() + 1), r.contentType.toStdString(),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(r.body.toStdString(), r.contentType.toStdString());
    };
    s.Get(".*", handler);
    // POST bodies are read here: the library refuses form bodies over 8 KB, and a
    // send to a package of 1000 numbers is larger than that.
    s.Post(".*", [handler](const httplib::Request& in, httplib::Response& res, const httplib::ContentReader& reader) {
        httplib::Request req = in;
        if (req.is_multipart_form_data()) {
            auto cur = req.files.end();
            reader(
                [&](const httplib::MultipartFormData& f) {
                    cur = req.files.emplace(f.name, f);
                    return true;
                },
                [&](const char* data, size_t n) {
                    if (cur != req.files.end())
                        cur->second.content.append(data, n);
                    return true;
                });
        } else {
            reader([&](const char* data, size_t n) {
                req.body.append(data, n);
                return true;
            });
        }
        handler(req, res);
    });
}

bool ParseAccountSpec(const QString& spec, QJsonObject& out)
{
    for (const QString& part : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString k = part.left(eq).trimmed();
        const QString v = part.mid(eq + 1);
        static const QStringList textKeys = {QStringLiteral("name"), QStringLiteral("password"),
                                             QStringLiteral("digest"), QStringLiteral("feeRule")};
        static const QStringList boolKeys = {QStringLiteral("disabled"), QStringLiteral("mmsEnabled")};
        if (textKeys.contains(k))
            out.insert(k, v);
        else if (boolKeys.contains(k))
            out.insert(k, v == QLatin1String("1") || v == QLatin1String("true"));
        else {
            bool ok = false;
            const double n = v.toDouble(&ok);
            if (!ok)
                return false;
            out.insert(k, n);
        }
    }
    return out.contains(QStringLiteral("name"));
}

[[noreturn]] void Fail(const QString& msg)
{
    std::fprintf(stderr, "gatewaysim: %s\n%s", qPrintable(msg), kUsage);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);  // the SQL driver of the demo's location file is a plugin
    sim::State st;
    int port = 0, controlPort = 0;
    bool exitOnEof = false;
    QJsonObject fault;
    QList<QJsonObject> accounts;
    QJsonObject config;
    QString configFile;
    bool demo = false;

    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto next = [&]() -> QString {
            if (i + 1 >= argc)
                Fail(a + QStringLiteral(" needs a value"));
            return QString::fromLocal8Bit(argv[++i]);
        };
        auto nextInt = [&]() {
            bool ok = false;
            const QString v = next();
            const int n = v.toInt(&ok);
            if (!ok)
                Fail(a + QStringLiteral(" needs a number, not ") + v);
            return n;
        };
        if (a == QLatin1String("--port"))
            port = nextInt();
        else if (a == QLatin1String("--control-port"))
            controlPort = nextInt();
        else if (a == QLatin1String("--demo"))
            demo = true;
        else if (a == QLatin1String("--config"))
            configFile = next();
        else if (a == QLatin1String("--account")) {
            QJsonObject o;
            const QString spec = next();
            if (!ParseAccountSpec(spec, o))
                Fail(QStringLiteral("bad account: ") + spec);
            accounts << o;
        } else if (a == QLatin1String("--servers"))
            config.insert(QStringLiteral("servers"), next());
        else if (a == QLatin1String("--black-words"))
            config.insert(QStringLiteral("blackWords"), next());
        else if (a == QLatin1String("--receive-batch"))
            config.insert(QStringLiteral("receiveBatch"), nextInt());
        else if (a == QLatin1String("--fault"))
            fault.insert(QStringLiteral("mode"), next());
        else if (a == QLatin1String("--fault-message"))
            fault.insert(QStringLiteral("message"), next());
        else if (a == QLatin1String("--hang-ms"))
            fault.insert(QStringLiteral("hangMs"), nextInt());
        else if (a == QLatin1String("--fail-after"))
            fault.insert(QStringLiteral("failAfterSends"), nextInt());
        else if (a == QLatin1String("--files"))
            st.SetFilesDir(next());
        else if (a == QLatin1String("--no-range"))
            config.insert(QStringLiteral("noRange"), true);
        else if (a == QLatin1String("--exit-on-eof"))
            exitOnEof = true;
        else if (a == QLatin1String("--verbose"))
            st.verbose = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else
            Fail(QStringLiteral("unknown option ") + a);
    }

    if (demo) {
        st.AddDemo();
        st.AddDemoFiles();
    }
    if (!configFile.isEmpty()) {
        QFile f(configFile);
        if (!f.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("cannot read ") + configFile);
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
        if (!doc.isObject())
            Fail(configFile + QStringLiteral(": ") + pe.errorString());
        const QString e = st.ApplyConfig(doc.object());
        if (!e.isEmpty())
            Fail(e);
    }
    for (const QJsonObject& o : accounts)
        st.ApplyAccount(o);
    if (!config.isEmpty())
        st.ApplyConfig(config);
    if (!fault.isEmpty()) {
        const QString e = st.ApplyFault(fault);
        if (!e.isEmpty())
            Fail(e);
    }

    // Control listener: always up, so a refusing gateway can still be told to come back.
    httplib::Server control;
    Install(control, st, false);
    if (controlPort == 0)
        controlPort = control.bind_to_any_port("127.0.0.1");
    else if (!control.bind_to_port("127.0.0.1", controlPort))
        controlPort = -1;
    if (controlPort <= 0)
        Fail(QStringLiteral("cannot bind the control port"));
    std::thread controlThread([&] { control.listen_after_bind(); });

    int placeholder = BindPlaceholder(port, &port);
    if (placeholder < 0)
        Fail(QStringLiteral("cannot bind port %1").arg(port));
    st.SetOwnAddress(QStringLiteral("127.0.0.1:%1").arg(port));
    std::printf("PORT %d\nCONTROL %d\n", port, controlPort);
    std::fflush(stdout);

    if (exitOnEof) {
        std::thread([] {
            char buf[256];
            while (::read(0, buf, sizeof buf) > 0) {
            }
            std::_Exit(0);
        }).detach();
    }

    while (!st.Quitting()) {
        if (st.Refusing()) {
            if (placeholder < 0)
                placeholder = BindPlaceholder(port, nullptr);
            st.SetListening(false);
            st.WaitRefuseChange(true);
            continue;
        }
        auto gw = std::make_unique<httplib::Server>();
        Install(*gw, st, true);
        // The placeholder gives the port up just before the listener takes it.
        if (placeholder >= 0) {
            ::close(placeholder);
            placeholder = -1;
        }
        bool bound = false;
        for (int tries = 0; tries < 100 && !bound; ++tries) {
            bound = gw->bind_to_port("127.0.0.1", port);
            if (!bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!bound)
            Fail(QStringLiteral("cannot bind port %1").arg(port));
        std::thread t([&] { gw->listen_after_bind(); });
        // stop() is a no-op until the accept loop has begun: a refusal asked for before
        // then would leave this listener up for good.
        while (!gw->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        st.SetListening(true);
        st.WaitRefuseChange(false);
        // stop() closes the listening socket at once; the join waits for requests still
        // being answered, which must not delay the refusal the control call waits for.
        gw->stop();
        if (st.Refusing())
            placeholder = BindPlaceholder(port, nullptr);
        st.SetListening(false);
        t.join();
        gw.reset();
    }
    control.stop();
    controlThread.join();
    return 0;
}

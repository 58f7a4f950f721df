/*
 * Tests run a SimHttp server on a loopback port over a temporary folder that holds movies, a text
 * file, a dot file, a symbolic link and a sibling folder. The tests check it both through
 * QNetworkAccessManager requests and through raw bytes on a socket. The fixture builds that folder
 * and a SimServer whose log keeps its lines, so tests can look for what was logged. SimHttp is
 * built on that server and reads the plant's users from it for the realflash.cgi gateway. The last
 * test starts the built korvel-sim program and fetches a schema from it over HTTP.
 */
#include "sim/SimHttp.h"
#include "support/DemoCredentials.h"
#include "sim/SimScript.h"
#include "sim/SimServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

// The simulator's HTTP server: the movie folder and the web gateway realflash.cgi.

namespace {

// The parts of a finished reply that the tests compare; contentLength stays -1 when the header is
// absent, so a HEAD check can tell a missing length from a zero one.
struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray cacheControl;
    qint64 contentLength = -1;
};

// A four-byte header followed by 200000 bytes derived from the index, so that all byte values
// occur and a body comparison catches truncation or text conversion; for example i = 256 gives
// (1792 + 1) & 0xFF = 1.
QByteArray binaryMovie()
{
    QByteArray b("FWS\x08", 4);
    for (int i = 0; i < 200000; ++i)
        b += char((i * 7 + i / 256) & 0xFF);
    return b;
}

class SimHttpTest : public ::testing::Test
{
protected:
    // Lays out movies/ with a subfolder and an outside/ folder next to it, whose contents must
    // never appear in any answer; the server is then given movies/ as its root.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("movies/sub"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("outside"));
        root = dir.filePath("movies");
        write("movies/map.swf", movie);
        write("movies/sub/station.swf", "FWS station");
        write("movies/notes.txt", "plain notes\n");
        write("movies/.hidden", "hidden");
        write("outside/secret.txt", "TOP SECRET");
        write("outside/secret.swf", "TOP SECRET MOVIE");
        // A symbolic link inside the served folder whose target lies outside it.
        ASSERT_TRUE(QFile::link(dir.filePath("outside/secret.txt"), dir.filePath("movies/link.txt")));

        SimPlant plant = SimPlant::demo();
        SimUser special;
        special.name = "special";
        // Ampersand, space, plus and a non-ASCII letter, so the gateway test must decode a
        // percent-encoded query correctly.
        special.password = QString::fromUtf8("p&s w+ä");
        special.group = 1;
        plant.users << special;
        sim = std::make_unique<SimServer>(plant);
        sim->log().setLevel(SimLog::Verbose);
        sim->log().setKeepLines(true);
        // Output is discarded; setKeepLines above still lets logged() search the lines.
        sim->log().setSink([](int, const QString &) {});
        http = std::make_unique<SimHttp>(*sim);
        ASSERT_TRUE(http->setRoot(root));
        // Port 0 lets the system pick a free port, which base() reads back through serverPort().
        ASSERT_TRUE(http->listen(QHostAddress::LocalHost, 0));
    }

    void write(const QString &name, const QByteArray &content)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(http->serverPort()); }

    // Sends HEAD when asked and GET for any other verb; a reply that does not finish within 10 s
    // fails the test but is still read, and status stays 0 when no HTTP status arrived.
    Reply request(const QString &pathAndQuery, const QByteArray &verb = "GET")
    {
        QNetworkRequest req(QUrl(base() + pathAndQuery));
        QNetworkReply *r = verb == "HEAD" ? nam.head(req) : nam.get(req);
        const bool done = SimScript::waitUntil([&] { return r->isFinished(); }, 10000);
        EXPECT_TRUE(done) << pathAndQuery.toStdString();
        Reply out;
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = r->readAll();
        out.contentType = r->rawHeader("Content-Type");
        out.cacheControl = r->rawHeader("Cache-Control");
        if (r->hasRawHeader("Content-Length"))
            out.contentLength = r->rawHeader("Content-Length").toLongLong();
        r->deleteLater();
        return out;
    }

    // Sends bytes as they are on a fresh connection and returns everything received
    // until the server closes it (or the time is up).
    QByteArray raw(const QByteArray &bytes, bool waitForClose = true)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, http->serverPort());
        EXPECT_TRUE(SimScript::waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000));
        s.write(bytes);
        QByteArray in;
        SimScript::waitUntil([&] {
            in += s.readAll();
            // Without waitForClose the wait ends at the first blank line after the headers, for a
            // connection the server keeps open.
            return waitForClose ? s.state() == QAbstractSocket::UnconnectedState : in.contains("\r\n\r\n");
        }, 10000);
        in += s.readAll();
        return in;
    }

    // Substring search over every line the server log has kept so far.
    bool logged(const QString &text) const
    {
        for (const QString &l : sim->log().lines())
            if (l.contains(text))
                return true;
        return false;
    }

    QTemporaryDir dir;
    QString root;
    const QByteArray movie = binaryMovie();
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<SimHttp> http;
    QNetworkAccessManager nam;
};

// Takes the three digits after the nine-character "HTTP/1.1 " prefix; an empty response gives 0,
// which fails every status check.
int statusOf(const QByteArray &response)
{
    // "HTTP/1.1 404 Not Found"
    return response.mid(9, 3).toInt();
}

} // namespace

TEST_F(SimHttpTest, ServesTheFilesUnderTheFolderWithTheirTypes)
{
    Reply r = request("/map.swf");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, movie);
    EXPECT_EQ(r.contentType, "application/x-shockwave-flash");

    r = request("/sub/station.swf");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "FWS station");

    r = request("/notes.txt");
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, "plain notes\n");

    // Movies from Windows sites are named in any case.
    r = request("/SUB/Station.SWF");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "FWS station");

    r = request("/map.swf", "HEAD");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentLength, movie.size());
    EXPECT_TRUE(r.body.isEmpty());
    // The log line comes from the first GET of /map.swf and records its status and byte count.
    EXPECT_TRUE(logged(QStringLiteral("http: GET /map.swf 200, %1 bytes").arg(movie.size())));
}

TEST_F(SimHttpTest, WhatIsNotThereIsNotFound)
{
    // A missing file, a folder with or without a slash, the root, a dot file and a path below a
    // file are all answered 404 with a plain-text body.
    for (const char *path : {"/nothing.swf", "/sub", "/sub/", "/", "/.hidden", "/sub/station.swf/x"}) {
        const Reply r = request(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.contentType, "text/plain; charset=utf-8") << path;
    }
    // contentType works from the extension regardless of case, and an unknown extension falls back
    // to octet-stream.
    EXPECT_EQ(SimHttp::contentType("a.SWF"), "application/x-shockwave-flash");
    EXPECT_EQ(SimHttp::contentType("a.bin"), "application/octet-stream");
}

TEST_F(SimHttpTest, NothingOutsideTheFolderIsServed)
{
    // Each target is sent byte for byte over a raw socket so no client rewrites it: dot segments,
    // single and double percent-encoding, backslashes, overlong UTF-8, doubled slashes, a link, an
    // embedded NUL, absolute-form, relative and asterisk targets.
    const char *targets[] = {
        "/../outside/secret.txt",
        "/sub/../../outside/secret.txt",
        "/%2e%2e/outside/secret.txt",
        "/%2E%2E%2Foutside%2Fsecret.txt",
        "/..%2foutside/secret.txt",
        "/sub/%2e%2e/%2e%2e/outside/secret.txt",
        "/..\\outside\\secret.txt",
        "/%5c..%5coutside%5csecret.txt",
        "/%252e%252e/outside/secret.txt",     // decoded once: a name with "%2e" in it
        "/%c0%ae%c0%ae/outside/secret.txt",   // overlong UTF-8 dots
        "//..//outside//secret.txt",
        "/link.txt",                          // a symbolic link that leads outside
        "/map.swf%00.txt",
        "http://127.0.0.1/../outside/secret.txt",
        "../outside/secret.txt",
        "*",
    };
    for (const char *target : targets) {
        // Connection: close makes the server end the connection after its answer, which is what
        // raw() waits for.
        const QByteArray response = raw(QByteArray("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const int status = statusOf(response);
        // Either a rejection (400) or not found (404) is accepted; what matters is that the
        // outside file's text never appears.
        EXPECT_TRUE(status == 400 || status == 404) << target << ": " << response.left(40).toStdString();
        EXPECT_FALSE(response.contains("TOP SECRET")) << target;
    }
    // The absolute path of a file outside the folder.
    const QByteArray absolute = QFileInfo(dir.filePath("outside/secret.txt")).absoluteFilePath().toUtf8();
    // The file's absolute path, given both as it is and with a leading slash, still must not reach
    // it.
    EXPECT_FALSE(request(QString::fromUtf8(absolute)).body.contains("TOP SECRET"));
    EXPECT_FALSE(request("/" + QString::fromUtf8(absolute)).body.contains("TOP SECRET"));
    // Still serving.
    EXPECT_EQ(request("/map.swf").status, 200);

    int status = 0;
    // resolve drops "." segments and accepts the path with 200, but rejects any ".." with an empty
    // result and 400 even when the path would stay inside the folder.
    EXPECT_TRUE(SimHttp::resolve(http->root(), "/sub/./station.swf", &status).endsWith("/sub/station.swf"));
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(SimHttp::resolve(http->root(), "/sub/../map.swf", &status).isEmpty());
    EXPECT_EQ(status, 400);
}

// Three requests written at once; the first two keep the connection open and the last asks to
// close, so the three 200 status lines must appear in order and only the GETs carry bodies.
TEST_F(SimHttpTest, ConnectionsPersistAndPipelinedRequestsAreAnsweredInOrder)
{
    const QByteArray two = "GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                           "HEAD /sub/station.swf HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /sub/station.swf HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const QByteArray in = raw(two);
    const qsizetype first = in.indexOf("HTTP/1.1 200 OK");
    const qsizetype second = in.indexOf("HTTP/1.1 200 OK", first + 1);
    const qsizetype third = in.indexOf("HTTP/1.1 200 OK", second + 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    ASSERT_GT(third, second);
    EXPECT_TRUE(in.mid(first, second - first).contains("Connection: keep-alive"));
    EXPECT_TRUE(in.mid(first, second - first).endsWith("plain notes\n"));
    // HEAD: the headers of the file, no body.
    EXPECT_TRUE(in.mid(second, third - second).endsWith("Connection: keep-alive\r\n\r\n"));
    // 11 is the length of "FWS station", the GET body that follows.
    EXPECT_TRUE(in.mid(second, third - second).contains("Content-Length: 11\r\n"));
    EXPECT_TRUE(in.mid(third).contains("Connection: close"));
    EXPECT_TRUE(in.endsWith("FWS station"));

    // HTTP/1.0 ends the connection after the answer.
    EXPECT_TRUE(raw("GET /notes.txt HTTP/1.0\r\n\r\n").endsWith("plain notes\n"));
}

// With a 100 ms idle timeout, a connection that never sends and one that has had its answer must
// both be closed within 5 s, and the answered one must have received its whole body first.
TEST_F(SimHttpTest, IdleConnectionsAreClosed)
{
    http->setIdleTimeout(100);
    QTcpSocket quiet, done;
    quiet.connectToHost(QHostAddress::LocalHost, http->serverPort());
    done.connectToHost(QHostAddress::LocalHost, http->serverPort());
    ASSERT_TRUE(SimScript::waitUntil([&] { return done.state() == QAbstractSocket::ConnectedState; }, 5000));
    done.write("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray in;
    EXPECT_TRUE(SimScript::waitUntil([&] {
        in += done.readAll();
        return quiet.state() == QAbstractSocket::UnconnectedState && done.state() == QAbstractSocket::UnconnectedState;
    }, 5000));
    EXPECT_TRUE(in.endsWith("plain notes\n"));
}

TEST_F(SimHttpTest, MalformedAndUnsupportedRequests)
{
    struct Case
    {
        QByteArray request;
        int status;
    };
    // In order: a POST with a body and a DELETE are 405, a GET with a body is 400, an unknown
    // version is 505, a missing version and a header line without a colon are 400, and a
    // 20000-byte target is 431.
    const Case cases[] = {
        {"POST /map.swf HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405},
        {"DELETE /map.swf HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"GET /map.swf HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 400},
        {"GET /map.swf HTTP/2.0\r\n\r\n", 505},
        {"GET /map.swf\r\n\r\n", 400},
        {"GET /map.swf HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n", 431},
    };
    for (const Case &c : cases) {
        const QByteArray response = raw(c.request);
        EXPECT_EQ(statusOf(response), c.status) << c.request.left(60).toStdString();
    }
    // After every malformed request the server still answers normally.
    EXPECT_EQ(request("/map.swf").status, 200);
}

TEST_F(SimHttpTest, GatewayServesSchemasToPlantUsersOnly)
{
    Reply r = request(QStringLiteral("/realflash.cgi?login=demo&pw=%1&schema=map").arg(kDemoPassword));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, movie);
    EXPECT_EQ(r.contentType, "application/x-shockwave-flash");
    EXPECT_EQ(r.cacheControl, "no-store");
    // User names are matched ignoring case, as at login; HEAD works too.
    r = request(QStringLiteral("/realflash.cgi?login=DEMO&pw=%1&schema=map").arg(kDemoPassword), "HEAD");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentLength, movie.size());
    // Credentials with characters that must be encoded in an address.
    r = request("/realflash.cgi?login=special&pw=p%26s%20w%2B%C3%A4&schema=map.swf");
    EXPECT_EQ(r.status, 200);

    struct Case
    {
        const char *query;
        int status;
    };
    // Bad credentials are 403, an unknown schema is 404, and a schema reaching out of the folder,
    // a missing schema or a missing login is 400.
    const Case cases[] = {
        {"login=demo&pw=Xyzzy42&schema=map", 403},
        {"login=nobody&pw=Xyzzy42&schema=map", 403},
        {"login=demo&pw=&schema=map", 403},
        {"login=demo&pw=@DEMO@&schema=nothing", 404},
        {"login=demo&pw=@DEMO@&schema=..%2Foutside%2Fsecret", 400},
        {"login=demo&pw=@DEMO@&schema=../outside/secret", 400},
        {"login=demo&pw=@DEMO@&schema=..%5Coutside%5Csecret", 400},
        {"login=demo&pw=@DEMO@", 400},
        {"pw=@DEMO@&schema=map", 400},
    };
    for (const Case &c : cases) {
        // @DEMO@ stands for the demo operator's password.
        r = request(QStringLiteral("/realflash.cgi?") + QString::fromLatin1(c.query).replace("@DEMO@", kDemoPassword));
        EXPECT_EQ(r.status, c.status) << c.query;
        EXPECT_FALSE(r.body.contains("TOP SECRET")) << c.query;
    }
    EXPECT_TRUE(logged("http: gateway login of \"demo\" refused: wrong password"));
    EXPECT_TRUE(logged("http: gateway login of \"nobody\" refused: unknown user"));
    EXPECT_TRUE(logged("gateway, user demo, schema map"));
    // No log line shows a password or the query that carries it.
    for (const QString &line : sim->log().lines()) {
        EXPECT_FALSE(line.contains("Xyzzy42")) << line.toStdString();
        EXPECT_FALSE(line.contains("pw=")) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromUtf8("p&s"))) << line.toStdString();
    }
}

// Starts korvel-sim with port 0 for both the protocol and HTTP, plus files where each chosen port
// is written; the test is skipped when the program has not been built.
TEST(SimHttpProgram, ServesOverHttpBesideTheProtocol)
{
    const QString program = QStringLiteral(KORVEL_BINARY_DIR "/korvel-sim");
    if (!QFile::exists(program))
        GTEST_SKIP() << "korvel-sim is not built";
    QTemporaryDir dir;
    QFile movie(dir.filePath("map.swf"));
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write("FWS map");
    movie.close();
    QProcess p;
    const QString portFile = dir.filePath("port"), httpPortFile = dir.filePath("http-port");
    p.start(program, {"--port", "0", "--port-file", portFile, "--http-port", "0", "--http-port-file", httpPortFile,
                      "--http-root", dir.path(), "-v"});
    quint16 httpPort = 0;
    // Waits until the protocol port file exists and the HTTP port file holds a non-zero number, or
    // until the process has exited.
    ASSERT_TRUE(SimScript::waitUntil([&] {
        QFile f(portFile), h(httpPortFile);
        if (f.exists() && h.open(QIODevice::ReadOnly))
            httpPort = quint16(h.readAll().trimmed().toUInt());
        return httpPort != 0 || p.state() == QProcess::NotRunning;
    }, 10000));
    // On failure the program's error output explains why it did not start.
    ASSERT_NE(httpPort, 0) << p.readAllStandardError().toStdString();

    QNetworkAccessManager nam;
    QNetworkReply *r = nam.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/realflash.cgi?login=demo&pw=%2&schema=map").arg(httpPort).arg(kDemoPassword))));
    ASSERT_TRUE(SimScript::waitUntil([&] { return r->isFinished(); }, 10000));
    EXPECT_EQ(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(r->readAll(), "FWS map");
    delete r;

    // After termination the program must exit with code 0, and its verbose console output must
    // show the HTTP log lines but no query containing the password.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray console = p.readAllStandardError();
    EXPECT_TRUE(console.contains("http: serving")) << console.toStdString();
    EXPECT_TRUE(console.contains("http: GET /realflash.cgi 200")) << console.toStdString();
    EXPECT_FALSE(console.contains("pw=")) << console.toStdString();

    // A folder that is not there is an error at start.
    QProcess bad;
    // A missing HTTP root must stop the program at start with exit code 1.
    bad.start(program, {"--port", "0", "--http-root", dir.filePath("missing")});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 1);
}

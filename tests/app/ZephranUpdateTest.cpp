// The update check against a small HTTP server on the loopback address: newer, same and older builds,
// answers that are not what they should be, a server that never answers, and addresses that are refused.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "app/ZpUpdateFetchModule.h"
#include "framework/ZpPreferences.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Answers every request with one fixed response, or holds the connection open without answering.
class LocalHttpServer : public QTcpServer
{
public:
    QByteArray response;  // empty: never answer
    // First line of each complete request, so a test can check the path and the number of requests
    // together.
    QStringList requestLines;

    LocalHttpServer()
    {
        // Port 0 lets the system pick a free port; address() reads the chosen one back.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this]() {
            QTcpSocket* socket = nextPendingConnection();
            // One buffer for each connection, on the heap because it must outlive this lambda. It
            // is deleted when its socket is destroyed.
            auto* received = new QByteArray;
            connect(socket, &QObject::destroyed, [received]() { delete received; });
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received]() {
                *received += socket->readAll();
                // A request may arrive in several pieces; only the blank line that ends the
                // headers makes it complete, so nothing is recorded or answered earlier.
                if (!received->contains("\r\n\r\n"))
                    return;
                requestLines.append(QString::fromLatin1(received->left(received->indexOf("\r\n"))));
                // The request is recorded but the connection stays open, so the client can only
                // run into its own time limit.
                if (response.isEmpty())
                    return;
                socket->write(response);
                // disconnectFromHost lets the bytes still waiting be written before it closes the
                // connection.
                socket->disconnectFromHost();
            });
        });
    }
    void answer(int status, const QByteArray& body)
    {
        response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
                   + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                   + "\r\nConnection: close\r\n\r\n" + body;
    }
    QString address() const { return QString("http://127.0.0.1:%1/api/").arg(serverPort()); }
};

class ZephranUpdateTest : public ZephranWindowTest
{
protected:
    // The window is built once for each test, not for each case, so its log grows from case to
    // case. The tests therefore note the log's length and look only at what came after it.
    void SetUp() override
    {
        ZephranWindowTest::SetUp();
        buildWindow();
    }
};

const char* const kOutdated = "There is a new build available: 27841\nPlease download and install the latest Zephran version.";

} // namespace

TEST_F(ZephranUpdateTest, TheServerBuildNumberDecidesWhetherTheUserIsTold)
{
    struct Case
    {
        const char* label;
        int status;
        const char* body;  // null: the server never answers
        const char* logLine;
        const char* alert;
    };
    // The number decides, not the success value: false with 27841 still alerts, yet a missing
    // success key makes the answer invalid. A negative number counts as 0, so -5 is logged as 0
    // and is older than the local 27840. "{}" is valid JSON but has no members and is reported as
    // not parsed.
    const Case cases[] = {
        {"newer", 200, R"({"success": true, "buildNumber": 27841})", "Warning: Build outdated! 27841 27840 \n", kOutdated},
        {"same", 200, R"({"success": true, "buildNumber": 27840})", "Server build number 27840 \nLocal build number 27840 \n", nullptr},
        {"older", 200, R"({"success": true, "buildNumber": 100, "extra": [1]})", "Server build number 100 \n", nullptr},
        {"not successful but newer", 200, R"({"success": false, "buildNumber": 27841})", "false 27841 \n", kOutdated},
        {"negative", 200, R"({"success": true, "buildNumber": -5})", "Server build number 0 \n", nullptr},
        {"no success key", 200, R"({"buildNumber": 27841})", "Warning: Invalid server response! \n", nullptr},
        {"empty object", 200, "{}", "Warning: Couldn't parse response! \n", nullptr},
        {"not JSON", 200, "<html>busy</html>", "Warning: Couldn't parse response! \n", nullptr},
        {"not found", 404, "{}", "Warning: HTTPS error while checking build number:", nullptr},
        {"no answer", 200, nullptr, "Warning: HTTPS error while checking build number: \"no answer within 400 ms\" \n", nullptr},
    };
    for (const Case& c : cases) {
        // A new server for each case, so requestLines must hold exactly one entry at the end.
        LocalHttpServer server;
        ASSERT_TRUE(server.isListening());
        if (c.body)
            server.answer(c.status, c.body);
        window->preferences->setString("webInterfaceAddress", server.address().toUtf8().constData());
        // Long enough for any loaded machine when the server answers; short when it never does.
        window->preferences->setInt("updateCheckTimeout", c.body ? 30000 : 400);
        ZpScriptedDialogs dialogs;
        const int mark = logText().size();
        // The log and the alerts are checked right after this call, so checkBuild has to deal with
        // the answer before it returns. The server lives on this thread and needs its events
        // handled meanwhile.
        window->checkBuild();
        EXPECT_TRUE(logSince(mark).contains(c.logLine)) << c.label << "\n" << logSince(mark).toStdString();
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), c.alert ? QStringList({c.alert}) : QStringList())
            << c.label;
        EXPECT_EQ(server.requestLines, QStringList({"GET /api/304/build-number HTTP/1.1"})) << c.label;
    }
}

TEST_F(ZephranUpdateTest, NoAddressOrAnInsecureOneMeansNoRequest)
{
    LocalHttpServer server;
    // The server would report a newer build, so a request sent by mistake would show up in
    // requestLines.
    server.answer(200, R"({"success": true, "buildNumber": 27841})");
    struct Case
    {
        QString address;
        const char* logLine;
    };
    // Blanks alone count as no address. Plain http is refused for another host although the
    // loopback server is reached that way in the test above, and ftp is refused even on loopback.
    const Case cases[] = {
        {"", "No web interface address set, build check skipped \n"},
        {"   ", "No web interface address set, build check skipped \n"},
        {"http://example.com/api", "Warning: The web interface address must be an https address: \"http://example.com/api\" \n"},
        {QString("ftp://127.0.0.1:%1/").arg(server.serverPort()), "Warning: The web interface address must be an https address:"},
    };
    for (const Case& c : cases) {
        window->preferences->setString("webInterfaceAddress", c.address.toUtf8().constData());
        const int mark = logText().size();
        window->checkBuild();
        EXPECT_TRUE(logSince(mark).contains(c.logLine)) << c.address.toStdString() << "\n" << logSince(mark).toStdString();
    }
    EXPECT_TRUE(server.requestLines.isEmpty());
}

// The request is made by a module loaded on the first check; without it every check is skipped with the
// module's path and the reason in the log, and nothing is sent.
TEST_F(ZephranUpdateTest, AMissingNetworkModuleSkipsEveryCheckWithItsReason)
{
    // In this style the child process runs the test anew from its start instead of going on from a
    // fork. The body of check runs only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [this] {
        const std::string module = "/nonexistent-folder/zp_update_fetch.so";
        zp::setUpdateFetchModulePathForTesting(module);
        LocalHttpServer server;
        server.answer(200, R"({"success": true, "buildNumber": 27841})");
        window->preferences->setString("webInterfaceAddress", server.address().toUtf8().constData());
        const QString line = QString::fromStdString("Warning: \"Couldn't load the update check module " + module + ": ");
        bool ok = server.isListening();
        // The second round shows that a failed load is reported again on the next check, not just
        // the first time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ZpScriptedDialogs dialogs;
            const int mark = logText().size();
            window->checkBuild();
            // Gives the server a chance to see a request, so that an empty requestLines means
            // something.
            QCoreApplication::processEvents();
            const QString log = logSince(mark);
            std::fprintf(stderr, "attempt %d log %s\n", attempt, qPrintable(log));
            ok = ok && log.contains(line) && dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty();
        }
        // The exit code is the child's only result, because failed expectations there would not
        // reach the parent. _Exit ends the process without running destructors.
        std::_Exit(ok && server.requestLines.isEmpty() ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
    // The path was changed in the child only, so the parent still has the default beside the test
    // binary.
    EXPECT_EQ(zp::updateFetchModulePath(), (zpTestBinaryDir() + "/zp_update_fetch.so").toStdString());
}

TEST(ParseJsonString, OnlyAnObjectWithMembersCounts)
{
    struct Case
    {
        const char* text;
        bool result;
        int size;
    };
    const Case cases[] = {
        {R"({"a": 1, "b": "x"})", true, 2}, {"{}", false, 0}, {"[1, 2]", false, 0}, {"", false, 0}, {"{\"a\": ", false, 0},
    };
    for (const Case& c : cases) {
        // The map starts with a stale entry: failure must leave it empty, and success must leave
        // only the parsed members, 2 in the first case.
        QVariantMap map{{"stale", 1}};
        EXPECT_EQ(parseJsonString(c.text, map), c.result) << c.text;
        EXPECT_EQ(map.size(), c.size) << c.text;
    }
}

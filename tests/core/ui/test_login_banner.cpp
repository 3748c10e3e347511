// The login banner and notice page, and the gateway's server list.
#include "TempHome.h"

#include "core/LoginLogic.h"
#include "core/Public.h"
#include "core/ui/WebFrame.h"
#include "core/ui/Login.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

// PosTextEx gives a 1-based position and 0 when there is no match, ignoring case: 'HREF=' is found
// at 4 in '<a Href=x>'. With 2 as the third argument, '<a' in '<a x><a y>' gives 6, the second
// one.
TEST(LoginPages, TextBetweenAndPosTextEx)
{
    EXPECT_EQ(TextBetween("a<img src=\"pic/top.jpg\" x", "<img src=\"", ".jpg\""), QStringLiteral("pic/top"));
    EXPECT_EQ(TextBetween("no marker here", "<img src=\"", ".jpg\""), QString());
    // The first closing marker, at the start, lies before the opening one, so the result is empty
    // even though a later '.jpg"' follows the opening marker.
    EXPECT_EQ(TextBetween("x.jpg\" then <img src=\"a.jpg\"", "<img src=\"", ".jpg\""), QString())
        << "a closing marker before the opening one gives nothing";
    EXPECT_EQ(PosTextEx("HREF=", "<a Href=x>", 1), 4);
    EXPECT_EQ(PosTextEx("<a", "<a x><a y>", 2), 6);
    EXPECT_EQ(PosTextEx("<a", "none", 1), 0);
    // BannerPictureName keeps the .jpg extension that TextBetween cuts off, and a single-quoted
    // .png src yields nothing.
    EXPECT_EQ(BannerPictureName("<p><img src=\"banner.jpg\"></p>"), QStringLiteral("banner.jpg"));
    EXPECT_EQ(BannerPictureName("<p><img src='banner.png'></p>"), QString());
}

TEST(LoginPages, LinksOfAPage)
{
    const QString page = QStringLiteral(
        "<A HREF=\"http://www.example.com/news/1.html\">1</a>"
        "<a href='/about/company.html'>about</a>"
        "<a href=contact/us.html>rel</a>"
        "<a href=\"mailto:info@example.com\">mail</a>"
        "<a href=\"javascript:alert(1)\">js</a>"
        "<a href=\"short\">s</a>"
        "<a href=\"http://www.example.com/news/1.html#top\">dup</a>"
        "<a class=x href=\"https://secure.example.com/pay?x=1\">pay</a>");
    // Links are resolved against the page address: absolute ones are kept, '/about/...' joins the
    // host, and 'contact/us.html' joins the page's folder. The mailto, javascript and bare 'short'
    // hrefs are dropped, the #top copy counts as the first link again, and an href after another
    // attribute is still found.
    const QStringList links = ExtractPageLinks(QStringLiteral("http://www.maker.cn/Vemra/tip/"), page);
    EXPECT_EQ(links, (QStringList{"http://www.example.com/news/1.html", "http://www.maker.cn/about/company.html",
                                  "http://www.maker.cn/Vemra/tip/contact/us.html",
                                  "https://secure.example.com/pay?x=1"}));
    // An address without a path gets one.
    EXPECT_EQ(ExtractPageLinks("http://h.cn", "<a href=\"page/one.htm\">"), QStringList{"http://h.cn/page/one.htm"});
}

TEST(LoginPages, OnlyWebAddressesLeaveTheProgram)
{
    for (const char* ok : {"http://www.example.com/", "https://a.example.com/x?y=1", "HTTP://A.B/"})
        EXPECT_TRUE(IsWebAddress(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h/x", "mailto:a@b.c", "", "http://",
                            "/local/path", "data:text/html,hi"})
        EXPECT_FALSE(IsWebAddress(QString::fromUtf8(bad))) << bad;
}

TEST(LoginPages, ServerListEntries)
{
    struct Row {
        const char* entry;
        bool host;
    };
    // Names and IPv4 addresses pass, each with an optional port from 1 to 65535. Refused are bad
    // octets, three-part addresses, port 0 or 65536, schemes, paths, a leading hyphen, empty
    // labels, user@ and a second port.
    const Row rows[] = {
        {"gw1.vemra.example", true}, {"127.0.0.1:8090", true},   {"sms-gw.example.com:80", true},
        {"localhost", true},         {"10.0.0.1", true},          {"300.1.1.1", false},
        {"1.2.3", false},            {"host:0", false},           {"host:65536", false},
        {"http://host/", false},     {"host/path", false},        {"-bad.example", false},
        {"a;rm -rf", false},         {"<script>", false},         {"", false},
        {"user@host", false},        {"host:80:81", false},       {"host..example", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LooksLikeHost(QString::fromUtf8(r.entry)), r.host) << r.entry;
    // Splits on commas and whitespace, strips double quotes and drops empty, invalid and repeated
    // entries, keeping the order in which hosts first appear.
    EXPECT_EQ(ParseServerList(" a.example:81,b.example  c.example:82,,a.example:81 \"d.example\" bad/host"),
              (QStringList{"a.example:81", "b.example", "c.example:82", "d.example"}));
}

// A small web server for the banner and notice pages, on its own thread
// (the dialog's fetches block the test's thread).
class PageServer {
public:
    PageServer()
    {
        // The server lives and blocks on its own thread with its own QTcpServer, because the
        // dialog fetches synchronously on the test thread; the constructor spins until ready_ is
        // set, so port_ is known before base is used.
        thread_ = std::thread([this] {
            QTcpServer srv;
            srv.listen(QHostAddress::LocalHost, 0);
            port_ = srv.serverPort();
            ready_ = true;
            while (!stop_) {
                // Short 20 ms waits let the loop notice stop_ soon after the destructor sets it.
                if (!srv.waitForNewConnection(20))
                    continue;
                std::unique_ptr<QTcpSocket> s(srv.nextPendingConnection());
                QByteArray req;
                // Reads until the blank line that ends the headers or until a second passes with
                // no data; any request body is ignored.
                while (!req.contains("\r\n\r\n") && s->waitForReadyRead(1000))
                    req += s->readAll();
                // The second space-separated field of the request line is the path; a query string
                // stays part of it and must match a registered page exactly.
                const QByteArray path = req.split(' ').value(1);
                QByteArray body, type;
                bool found = false;
                {
                    std::lock_guard lk(mu_);
                    if (auto it = pages_.find(path.toStdString()); it != pages_.end()) {
                        found = true;
                        body = it->second.first;
                        type = it->second.second;
                    }
                }
                // An unknown path gets 404 with an empty body. Content-Length and Connection:
                // close let the client know where the response ends.
                QByteArray head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
                head += "Content-Type: " + (type.isEmpty() ? QByteArray("text/plain") : type) + "\r\n";
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
                s->write(head + body);
                s->waitForBytesWritten(1000);
                s->disconnectFromHost();
                if (s->state() != QAbstractSocket::UnconnectedState)
                    s->waitForDisconnected(1000);
            }
        });
        while (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~PageServer()
    {
        stop_ = true;
        // Waits for the loop to see stop_, at most one 20 ms wait plus any request in progress.
        thread_.join();
    }
    void Page(const std::string& path, const QByteArray& body, const QByteArray& type)
    {
        // Pages can be added while the server runs; the mutex guards pages_ against the server
        // thread's lookups.
        std::lock_guard lk(mu_);
        pages_[path] = {body, type};
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    std::thread thread_;
    std::atomic<bool> ready_{false}, stop_{false};
    // ready_, stop_ and port_ are atomics because one thread writes them while the other reads
    // them.
    std::atomic<int> port_{0};
    std::mutex mu_;
    std::map<std::string, std::pair<QByteArray, QByteArray>> pages_;
};

QByteArray jpeg(int w, int h)
{
    // Encodes a solid-colour w by h image as JPEG bytes, so banner tests can check the width of
    // the picture that arrives.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0x33, 0x66, 0x99));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return bytes;
}

class LoginBannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test points the dialog's static addresses at its own page server and clears them
        // afterwards, so later dialogs fetch nothing from it.
        Tfrm_Login::BannerAddress = pages.base() + "/Vemra/tip/";
        Tfrm_Login::NoticeAddress = pages.base() + "/Vemra/notice";
    }
    void TearDown() override
    {
        Tfrm_Login::BannerAddress.clear();
        Tfrm_Login::NoticeAddress.clear();
    }
    TempHome home;
    PageServer pages;
};

TEST_F(LoginBannerTest, BannerPictureAndLinkFromThePage)
{
    pages.Page("/Vemra/tip/", "<html><a href=\"http://www.example.com/promo/spring.html\"><img src=\"top.jpg\"></a></html>",
               "text/html");
    pages.Page("/Vemra/tip/top.jpg", jpeg(440, 80), "image/jpeg");
    pages.Page("/Vemra/notice",
               QStringLiteral("<html><body><p>系统通知：春节期间正常服务</p><script>document.write('x')</script></body></html>")
                   .toUtf8(),
               "text/html; charset=utf-8");
    Tfrm_Login d;
    // The banner page and picture are ready as soon as the constructor returns; the notice text
    // appears only after show, so the test waits for it.
    EXPECT_TRUE(d.BannerShown());
    EXPECT_EQ(d.imgTop->pixmap().width(), 440);
    EXPECT_EQ(d.BannerLink(), QStringLiteral("http://www.example.com/promo/spring.html"));
    QStringList opened;
    // Clicks are captured instead of opening a browser, and the opener is reset right away so
    // later code sees the default.
    Tfrm_Login::UrlOpener = [&](const QString& u) { opened << u; };
    QTest::mouseClick(d.imgTop, Qt::LeftButton);
    Tfrm_Login::UrlOpener = {};
    EXPECT_EQ(opened, QStringList{"http://www.example.com/promo/spring.html"});
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.WebBrowser1->toPlainText().contains("系统通知"); }, 3000));
    EXPECT_FALSE(d.WebBrowser1->toPlainText().contains("document.write")) << "scripts are not run or shown";
}

// The window's own addresses are pages of the web host every download uses.
TEST_F(LoginBannerTest, PagesComeFromTheWebHost)
{
    pages.Page("/Vemra/tip/", "<html><a href=\"http://www.example.com/x.html\"><img src=\"top.jpg\"></a></html>",
               "text/html");
    pages.Page("/Vemra/tip/top.jpg", jpeg(300, 60), "image/jpeg");
    pages.Page("/Vemra/notice", QStringLiteral("<p>本机通知</p>").toUtf8(), "text/html; charset=utf-8");
    Tfrm_Login::BannerAddress = BannerPagePath;
    Tfrm_Login::NoticeAddress = NoticePagePath;
    qputenv("VEMRA_WEB_HOST", pages.base().mid(7).toUtf8());
    EXPECT_EQ(BannerPageUrl(), pages.base() + "/Vemra/tip/");
    EXPECT_EQ(PhoneDbUrl(), pages.base() + "/Vemra/Vemramaddr.x");
    {
        Tfrm_Login d;
        EXPECT_TRUE(d.BannerShown());
        EXPECT_EQ(d.BannerLink(), "http://www.example.com/x.html");
        d.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.WebBrowser1->toPlainText().contains("本机通知"); }, 3000));
    }
    qunsetenv("VEMRA_WEB_HOST");
}

TEST_F(LoginBannerTest, BannerLinkThatIsNoWebAddressIsNotOpened)
{
    pages.Page("/Vemra/tip/", "<a href=\"file:///etc/passwd\"><img src=\"top.jpg\"></a>", "text/html");
    pages.Page("/Vemra/tip/top.jpg", jpeg(200, 50), "image/jpeg");
    Tfrm_Login d;
    ASSERT_TRUE(d.BannerShown());
    // BannerLink keeps the link as the page wrote it; the check for a web address happens only
    // when a click opens it.
    EXPECT_EQ(d.BannerLink(), QStringLiteral("file:///etc/passwd"));
    QStringList opened;
    Tfrm_Login::UrlOpener = [&](const QString& u) { opened << u; };
    QTest::mouseClick(d.imgTop, Qt::LeftButton);
    Tfrm_Login::UrlOpener = {};
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(LoginBannerTest, PageWithoutPictureShowsNoBanner)
{
    pages.Page("/Vemra/tip/", "<html><a href=\"http://www.example.com/promo/spring.html\">text only</a></html>",
               "text/html");
    Tfrm_Login d;
    EXPECT_FALSE(d.BannerShown());
    EXPECT_EQ(d.BannerLink(), CompanyUrl()) << "the default link stays";
    d.show();
    EXPECT_TRUE(d.isVisible());
}

TEST_F(LoginBannerTest, UnreachablePagesAreSilent)
{
    Tfrm_Login::BannerAddress = "http://127.0.0.1:1/Vemra/tip/";
    Tfrm_Login::NoticeAddress = "http://127.0.0.1:1/Vemra/notice";
    Tfrm_Login d;
    d.show();
    // Nothing is expected to listen on port 1, so both fetches fail without a message, a banner or
    // notice text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.Timer1->isActive(); }, 10000)); // the notice page was asked for
    EXPECT_FALSE(d.BannerShown());
    EXPECT_TRUE(d.WebBrowser1->toPlainText().isEmpty());
}

} // namespace

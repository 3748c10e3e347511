/*
 * Tests the web frame and its browser widget against a fake fetcher. Each test builds a TFakeWeb,
 * which installs a fetch callback serving canned pages and a hook recording addresses handed to
 * the outside opener, then removes both when it is destroyed. The fake is declared before any
 * widget, so it is destroyed after them. The tests check that scripts and frames are dropped, that
 * a gb2312 page decodes, that only http and https addresses are fetched or opened, and that each
 * image is fetched once.
 */
#include "core/ui/WebFrame.h"

#include <QGroupBox>
#include <QStringEncoder>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Serves fixed pages and records what was asked for.
struct TFakeWeb {
    QHash<QString, TWebReply> pages;
    QStringList asked;
    QList<QUrl> opened;

    TFakeWeb()
    {
        // Every requested address is recorded before the lookup, so tests can count fetches,
        // including failed ones. Addresses not added get an error reply of "HTTP 404".
        SetWebFetcher([this](const QUrl& u) {
            asked << u.toString();
            auto it = pages.find(u.toString());
            if (it == pages.end()) {
                TWebReply r;
                r.error = "HTTP 404";
                return r;
            }
            return *it;
        });
        SetOpenUrlHook([this](const QUrl& u) { opened << u; });
    }
    ~TFakeWeb()
    {
        // Both lambdas capture this, so they are cleared before the object goes away.
        SetWebFetcher(nullptr);
        SetOpenUrlHook(nullptr);
    }
    void add(const QString& url, const QByteArray& body, const QString& type = "text/html")
    {
        TWebReply r;
        r.ok = true;
        r.body = body;
        r.contentType = type;
        // The reply's final address is the requested one, so the fake never redirects.
        r.finalUrl = QUrl(url);
        pages[url] = r;
    }
};

}  // namespace

TEST(WebFrame, ShowsThePageWithoutItsScripts)
{
    TFakeWeb web;
    web.add("http://maker.example/news",
            "<html><body><p>公司动态</p><script>document.write('RUN')</script>"
            "<SCRIPT type='text/javascript'>alert('x')</SCRIPT><iframe src='http://evil.example/'></iframe>"
            "<a href='/more'>more</a></body></html>");
    Tfram_CompInfo frame;
    frame.SetCaption("服务信息");
    EXPECT_EQ(frame.cxGroupBox1->title(), "服务信息");
    EXPECT_EQ(frame.cxGroupBox1->alignment() & Qt::AlignRight, Qt::AlignRight);
    ASSERT_TRUE(frame.Navigate("http://maker.example/news"));
    const QString text = frame.WebBrowser1->toPlainText();
    EXPECT_TRUE(text.contains("公司动态"));
    EXPECT_FALSE(text.contains("RUN"));
    EXPECT_FALSE(text.contains("alert"));
    // The iframe's source must never reach the fetcher.
    EXPECT_FALSE(web.asked.contains("http://evil.example/"));
    EXPECT_EQ(frame.WebBrowser1->CurrentUrl(), QUrl("http://maker.example/news"));
}

TEST(WebFrame, DecodesAGbkPage)
{
    TFakeWeb web;
    QStringEncoder gbk("GBK");
    const QByteArray body = "<html><head><meta http-equiv='Content-Type' content='text/html; charset=gb2312'>"
                            "</head><body>" + QByteArray(gbk.encode(QStringLiteral("欢迎使用"))) + "</body></html>";
    web.add("http://maker.example/", body);
    TWebBrowser b;
    ASSERT_TRUE(b.Navigate("http://maker.example/"));
    EXPECT_TRUE(b.toPlainText().contains("欢迎使用")) << b.toPlainText().toStdString();
}

TEST(WebFrame, OnlyWebLinksOpenOutside)
{
    TFakeWeb web;
    web.add("https://maker.example/a/index.html", "<p>x</p>");
    TWebBrowser b;
    ASSERT_TRUE(b.Navigate("https://maker.example/a/index.html"));
    const char* links[] = {"page2.html", "http://other.example/x", "file:///etc/passwd", "javascript:alert(1)",
                           "mailto:a@b.example", "ftp://maker.example/f"};
    for (const char* l : links)
        emit b.anchorClicked(QUrl(l));
    ASSERT_EQ(web.opened.size(), 2);
    EXPECT_EQ(web.opened[0], QUrl("https://maker.example/a/page2.html"));
    EXPECT_EQ(web.opened[1], QUrl("http://other.example/x"));
    // The page itself never followed a link.
    EXPECT_EQ(b.CurrentUrl(), QUrl("https://maker.example/a/index.html"));
}

TEST(WebFrame, RefusesAddressesThatAreNotWeb)
{
    TFakeWeb web;
    TWebBrowser b;
    // The empty address is refused too, and none of these reach the fetcher.
    for (const char* a : {"file:///etc/passwd", "ftp://maker.example/", "javascript:alert(1)", ""}) {
        EXPECT_FALSE(b.Navigate(a)) << a;
        EXPECT_TRUE(b.toPlainText().isEmpty()) << a;
    }
    EXPECT_TRUE(web.asked.isEmpty());
    // A page that fails shows nothing and says why.
    EXPECT_FALSE(b.Navigate("http://maker.example/missing"));
    EXPECT_EQ(b.LastError(), "HTTP 404");
}

TEST(WebFrame, ImagesComeOnlyFromTheWeb)
{
    TFakeWeb web;
    // logo.png appears twice but must be fetched only once, and the file image must not be fetched
    // at all.
    web.add("http://maker.example/p/", "<img src='logo.png'><img src='file:///etc/hostname'><img src='logo.png'>");
    TWebBrowser b;
    ASSERT_TRUE(b.Navigate("http://maker.example/p/"));
    b.document()->documentLayout();
    b.resize(300, 300);
    b.grab();  // lays out and loads the pictures
    EXPECT_EQ(web.asked.count("http://maker.example/p/logo.png"), 1);  // fetched once
    for (const QString& a : web.asked)
        EXPECT_TRUE(a.startsWith("http://")) << a.toStdString();
}

TEST(WebFrame, FetchUrlRefusesOtherSchemes)
{
    // Called directly without the fake, with a default proxy.
    const TWebReply r = FetchUrl(QUrl("file:///etc/passwd"), THttpProxy{});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.isEmpty());
}

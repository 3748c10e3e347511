// pCompInfo: the web-page frame of the main window. Pages come through libcurl
// and are shown as rich text: no script ever runs, and a link opens in the
// system browser only when it is http or https.
#pragma once

#include "core/Routines.h"

#include <QByteArray>
#include <QFrame>
#include <QHash>
#include <QTextBrowser>
#include <QUrl>
#include <functional>

class QGroupBox;

struct TWebReply {
    bool ok = false;
    QByteArray body;
    QString contentType;
    QUrl finalUrl;  // after redirects
    QString error;
};
using TWebFetcher = std::function<TWebReply(const QUrl&)>;

// GET over http/https only (redirects too), at most maxBytes, with the given proxy.
TWebReply FetchUrl(const QUrl& url, const THttpProxy& proxy, qint64 maxBytes = 4 << 20, int timeoutMs = 20000);

// Test seams: where pages come from, and what opens a link outside.
void SetWebFetcher(TWebFetcher fetcher);
void SetOpenUrlHook(std::function<void(const QUrl&)> hook);
// Proxy of the default fetcher; until set, the live proxy of DM's SmsApi.
void SetWebProxy(const THttpProxy& proxy);

class TWebBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    // Fetches and shows the page; false (and an empty view) when the address is
    // not http/https or the page cannot be fetched.
    bool Navigate(const QString& url);
    QUrl CurrentUrl() const { return current_; }
    QString LastError() const { return error_; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void OnAnchor(const QUrl& link);

    QUrl current_;
    QString error_;
    QHash<QUrl, QByteArray> cache_;
    int fetches_ = 0;
};

class Tfram_CompInfo : public QFrame {
    Q_OBJECT
public:
    explicit Tfram_CompInfo(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const;
    bool Navigate(const QString& url) { return WebBrowser1->Navigate(url); }

    QGroupBox* cxGroupBox1;
    TWebBrowser* WebBrowser1;
};

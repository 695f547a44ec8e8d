#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "DashboardFrame.h"

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class QWidget;
struct HttpRequestHead;

// Serves the dashboard to web browsers on one port: GET / gives the page, a
// WebSocket on /ws the pictures. Viewers pull: each asks for its next frame
// when it has drawn the last, and gets the area that changed since its
// previous one, at its own scale, so a slow one is never queued for.
// Read-only: nothing a viewer sends reaches the dashboard.
class WebServer : public QObject {
    Q_OBJECT
public:
    static constexpr int maxViewers = 16;
    // Pictures kept, one per scale asked for (two images each, 44 MB at
    // the largest scale); a viewer past them shares the nearest scale's.
    static constexpr int maxPictures = 4;
    // Open TCP connections of any kind, viewers included; as many again are
    // answered 503, and any more closed at once.
    static constexpr int maxConnections = 32;
    // A request head must arrive within this, an answer be taken within it.
    static constexpr int requestTimeoutMs = 5000;
    // A viewer not heard from (requests, pongs) for this long is dropped.
    static constexpr int viewerSilenceMs = 30000;

    explicit WebServer(QWidget* dashboard, QObject* parent = nullptr);
    ~WebServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error); // error text for the user
    QList<QUrl> urls() const; // what to open, one per network interface (IPv4)
    quint16 port() const;
    int viewerCount() const { return int(viewers_.size()); }

public slots:
    // The area of the dashboard widget (its coordinates) that a frame has
    // just repainted, all of it in one call.
    void dashboardPainted(const QRegion& area);

private:
    struct Viewer {
        QWebSocket* socket = nullptr;
        // Its scale's picture, shared with the viewers at the same scale;
        // none until its first request.
        std::shared_ptr<DashboardFrame::Picture> picture;
        QRegion changed; // device pixels of the picture, since its previous frame
        bool wantsFrame = false;
        bool encoding = false; // its frame is being made
        quint64 id = 0;
        QElapsedTimer heard;
    };

    void acceptConnections();
    void readRequest(QTcpSocket* socket);
    // Answers and closes once the answer is written.
    void answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& extraFields = {},
                bool headOnly = false);
    void route(QTcpSocket* socket, const HttpRequestHead& head);
    int openConnections();
    void acceptViewers();
    void readViewerRequest(Viewer& viewer, const QString& message);
    // The picture for viewer at scale: one already kept at that scale, a new
    // one, or past maxPictures the nearest kept.
    std::shared_ptr<DashboardFrame::Picture> pictureFor(const Viewer& viewer, double scale);
    void sendFrame(Viewer& viewer);
    void dropViewer(QWebSocket* socket);
    void checkViewers();
    Viewer* viewerOf(QObject* socket);
    void frameEncoded(quint64 viewerId, const QByteArray& message);

    QPointer<QWidget> dashboard_;
    QTcpServer* server_;
    QWebSocketServer* webSockets_;
    QList<QPointer<QTcpSocket>> connections_;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    QTimer viewerCheck_;
    quint64 lastViewerId_ = 0;
    // PNG encoding off the GUI thread: a large picture takes longer than a frame.
    QThreadPool encoders_;
};

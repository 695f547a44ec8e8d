#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWebSocketProtocol>

#include "FrameEncoders.h"
#include "PictureChoice.h"
#include "SharedFrames.h"

#include <map>
#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class QWidget;

// Serves the dashboard to web browsers on one port: GET / gives the page, a
// WebSocket on /ws the pictures. Viewers grant credit: each "next" lets the
// server send one more frame, and a frame carries the area that changed
// since the viewer's previous one, at its own scale, so a slow viewer is
// never queued for. Whatever a viewer does, it costs bounded memory and
// bounded time on the GUI thread. Read-only: nothing a viewer sends reaches
// the dashboard.
class WebServer : public QObject {
    Q_OBJECT
public:
    // A viewer's bytes read at once: Qt WebSockets parses no more of them in
    // a turn of the event loop, and the kernel pushes back on the sender.
    static constexpr qint64 ViewerReadBuffer = 2048;
    // Open TCP connections of any kind, viewers included; as many again are
    // answered 503, and any more closed at once.
    static constexpr int MaxConnections = 32;
    // Connections whose head has not come yet, from one address; past them
    // a connection is closed at once, so one client cannot take every place.
    static constexpr int MaxHeadsPerAddress = MaxConnections / 2;
    // A request head must arrive within this, an answer be taken within it.
    static constexpr int RequestTimeoutMs = 5000;
    // A viewer that answers no ping for this long is dropped; its requests
    // do not count, since a viewer that sends but never reads answers none,
    // and neither do pongs that answer no ping of ours.
    static constexpr int ViewerSilenceMs = 20000;

    explicit WebServer(QWidget* dashboard, QObject* parent = nullptr);
    ~WebServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error); // error text for the user
    QList<QUrl> urls() const; // what to open, one per network interface (IPv4)
    int viewerCount() const { return int(viewers_.size()); }

public slots:
    // The area of the dashboard widget (its coordinates) that a frame has
    // just repainted, all of it in one call.
    void dashboardPainted(const QRegion& area);

private:
    struct Viewer;
    struct Connection;

    void acceptConnections();
    void endConnection(const QTcpSocket* socket);
    void readRequest(Connection& connection);
    // Writes an answer and closes once it is written.
    void answer(Connection& connection, const QByteArray& reply);
    // Hands the connection, its handshake unread, to Qt WebSockets.
    void openWebSocket(Connection& connection);
    int connectionCount() const { return int(connections_.size()); }
    void acceptViewers();
    void readViewerRequest(Viewer& viewer, const QString& message);
    // Counts the frames that arrived, before Qt WebSockets parses them.
    void countFrames(Viewer& viewer);
    // Qt WebSockets has parsed: what it took has left the read buffer.
    void framesParsed(Viewer& viewer);
    void closeViewer(Viewer& viewer, QWebSocketProtocol::CloseCode code, const QString& reason);
    // Takes the picture at the viewer's wanted scale, at most once per
    // PictureChoice::ChoiceMs; it keeps the one it has meanwhile.
    void choosePicture(Viewer& viewer);
    void sendFrame(Viewer& viewer);
    void sendFrames();
    void deliver(Viewer& viewer, const QByteArray& message);
    void dropViewer(quint64 id);
    void checkViewers();
    Viewer* viewer(quint64 id);
    void frameEncoded(const std::shared_ptr<SharedFrame>& frame);

    QPointer<QWidget> dashboard_;
    QTcpServer* server_;
    QWebSocketServer* webSockets_;
    std::unordered_map<const QTcpSocket*, std::unique_ptr<Connection>> connections_;
    std::map<quint64, std::unique_ptr<Viewer>> viewers_; // by id, oldest first
    QTimer viewerCheck_;
    QElapsedTimer clock_;
    quint64 lastViewerId_ = 0;
    PictureChoice pictureChoice_;
    SharedFrames frames_;
    // Last, so that it goes first: no frame is encoded after the viewers.
    FrameEncoders encoders_;
};

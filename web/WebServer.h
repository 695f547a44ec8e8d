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
#include <QWebSocketProtocol>

#include "FrameAtlas.h"
#include "HttpGate.h"
#include "KeptPicture.h"
#include "ViewerCredit.h"
#include "ViewerFrameMeter.h"

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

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
    // Pictures kept, one per scale asked for (two images each, 44 MB at
    // the largest scale); a viewer past them shares the nearest scale's.
    static constexpr int maxPictures = 4;
    // New pictures drawn whole per second, all viewers together.
    static constexpr int maxNewPicturesPerSecond = 4;
    // A viewer's picture is chosen again at most this often.
    static constexpr int pictureChoiceMs = 1000;
    // Frames a viewer may be owed at once: a "next" past this closes it.
    static constexpr int maxCredit = ViewerCredit::maxCredit;
    // Messages other than "next" a viewer may send in a second.
    static constexpr int maxOtherMessagesPerSecond = ViewerCredit::maxOthersPerSecond;
    // Frames of any kind a viewer may send in a second, and fragments of
    // one message: past either it is closed.
    static constexpr int maxFramesPerSecond = ViewerFrameMeter::maxFramesPerSecond;
    static constexpr int maxFragments = ViewerFrameMeter::maxFragments;
    // A viewer's bytes read at once: Qt WebSockets parses no more of them in
    // a turn of the event loop, and the kernel pushes back on the sender.
    static constexpr qint64 viewerReadBuffer = 2048;
    // A frame is sent only while less than this waits to be sent.
    static constexpr qint64 sendThreshold = 64 * 1024;
    // Bytes a viewer leaves unsent beyond its last frame (pongs, close
    // frames) before it is closed.
    static constexpr qint64 maxUnsentBytes = 4 * 1024 * 1024;
    // A viewer whose frame has waited this long to be sent loses its place.
    static constexpr int frameWaitMs = 10000;
    // Frames being encoded or waiting for an encoder, all viewers together.
    static constexpr int maxEncodes = 4;
    // Open TCP connections of any kind, viewers included; as many again are
    // answered 503, and any more closed at once.
    static constexpr int maxConnections = 32;
    // Connections whose head has not come yet, from one address; past them
    // a connection is closed at once, so one client cannot take every place.
    static constexpr int maxHeadsPerAddress = maxConnections / 2;
    // A request head must arrive within this, an answer be taken within it.
    static constexpr int requestTimeoutMs = 5000;
    // A viewer that answers no ping for this long is dropped; its requests
    // do not count, since a viewer that sends but never reads answers none,
    // and neither do pongs that answer no ping of ours.
    static constexpr int viewerSilenceMs = 20000;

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
        QPointer<QTcpSocket> connection; // under socket: where pongs are written
        // Its picture, shared with the viewers at the same scale; none until
        // its first frame.
        std::shared_ptr<KeptPicture> picture;
        ViewerCredit credit; // its credit and the scale it wants
        QRegion changed; // device pixels of the picture, since its previous frame
        // The copy of its frame's pixels while it waits for an encoder;
        // the encoder holds only a weak reference, so a viewer that leaves
        // takes it along.
        std::shared_ptr<FrameAtlas> encoding;
        QElapsedTimer pictureChosen;
        bool choiceQueued = false;
        QElapsedTimer heard; // since its last pong that answered our ping
        QByteArray pingPayload; // of the ping not answered yet
        ViewerFrameMeter frames;
        // Of its connection's read buffer: the bytes at the front already
        // counted, and the buffer's size when last seen.
        qint64 counted = 0;
        qint64 buffered = 0;
        // Bytes written so far, and for each frame not yet written the
        // count at which it will be and the time it must be by.
        qint64 written = 0;
        std::vector<std::pair<qint64, qint64>> unsentFrames;
        qint64 lastFrameBytes = 0;
        quint64 id = 0;
    };

    // An open TCP connection, from its accept to its end: while its head
    // comes, while its answer goes, and under a viewer's WebSocket.
    struct Connection {
        QTcpSocket* socket = nullptr;
        // Its head, read so far; none once read.
        std::optional<HttpRequestHead> head;
        // Input after the answer is not read.
        bool answered = false;
        // One limit for the head to come and the answer to be taken; a child
        // of the socket, gone once a viewer's WebSocket takes it.
        QTimer* deadline = nullptr;
    };

    void acceptConnections();
    void endConnection(const QTcpSocket* socket);
    void readRequest(Connection& connection);
    // Answers and closes once the answer is written.
    void answer(Connection& connection, const HttpGate::Answer& reply);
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
    // pictureChoiceMs; it keeps the one it has meanwhile.
    void choosePicture(Viewer& viewer);
    // The picture for viewer at scale: one already kept at that scale, a new
    // one, or past maxPictures (or past the new pictures a second allows)
    // the nearest kept; none when nothing is kept yet.
    std::shared_ptr<KeptPicture> pictureFor(const Viewer& viewer, double scale);
    void sendFrame(Viewer& viewer);
    void sendFrames();
    void dropViewer(QWebSocket* socket);
    void checkViewers();
    Viewer* viewerOf(QObject* socket);
    void frameEncoded(quint64 viewerId, const QByteArray& message);

    QPointer<QWidget> dashboard_;
    QTcpServer* server_;
    QWebSocketServer* webSockets_;
    std::unordered_map<const QTcpSocket*, Connection> connections_;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    QTimer viewerCheck_;
    QElapsedTimer clock_;
    quint64 lastViewerId_ = 0;
    int encodes_ = 0;
    QElapsedTimer newPictureWindow_;
    int newPicturesInWindow_ = 0;
    struct Waiting {
        quint64 viewerId;
        qint64 triedMs; // when it last asked for its picture
    };
    std::deque<Waiting> waitingForPicture_; // oldest first
    // PNG encoding off the GUI thread: a large picture takes longer than a frame.
    QThreadPool encoders_;
};

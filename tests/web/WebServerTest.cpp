#include "HttpGate.h"
#include "KeptPicture.h"
#include "UnsentFrames.h"
#include "ViewerCredit.h"
#include "ViewerRequest.h"
#include "WebServer.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QPaintEvent>
#include <QPainter>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include "../ResidentMemory.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int WaitMs = 20000; // for things that come at once on a quiet machine

// A dashboard of plain colours, an antialiased disc and a child widget: what
// a viewer gets can be told apart pixel by pixel. moveDisc() changes it.
class Picture : public QWidget {
public:
    Picture() {
        resize(600, 400); // larger than the dashboard, as a full-screen window
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        auto* child = new QWidget(this);
        child->setGeometry(400, 250, 60, 50);
        child->setAutoFillBackground(true);
        QPalette c = child->palette();
        c.setColor(QPalette::Window, QColor(0, 0, 255));
        child->setPalette(c);
    }
    void moveDisc(int x) { discX = x; }
    int discX = 100;
    int wholeRenders = 0; // a picture drawn whole: each new picture costs one

protected:
    void paintEvent(QPaintEvent* event) override {
        if (event->rect().contains(QRect(QPoint(0, 0), KeptPicture::LogicalSize))) ++wholeRenders;
        QPainter painter(this);
        painter.fillRect(0, 0, 160, 40, QColor(255, 0, 0));
        painter.fillRect(160, 0, 160, 40, QColor(0, 255, 0));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(255, 128, 0));
        painter.drawEllipse(QPointF(discX + 0.3, 150.7), 33.3, 33.3);
    }
};

struct Frame {
    QSize picture;
    QList<QRect> rects; // the pixels it changed
};

// The whole picture at scale, drawn apart from the server.
QImage whole(QWidget* widget, double scale) {
    QImage image(KeptPicture::deviceSize(scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    widget->render(&image, QPoint(0, 0), QRect(QPoint(0, 0), KeptPicture::LogicalSize),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    image.setDevicePixelRatio(1);
    return image;
}

qint64 areaOf(const QList<QRect>& rects) {
    qint64 area = 0;
    for (const QRect& rect : rects) area += qint64(rect.width()) * rect.height();
    return area;
}

// A browser's page in C++: it draws each frame's rectangles onto its canvas.
class Viewer {
public:
    explicit Viewer(quint16 port, const QString& path = QStringLiteral("/ws"))
        : Viewer(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)))) {}
    explicit Viewer(const QNetworkRequest& request) {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) { frames.push_back(draw(m)); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(request);
    }
    bool waitOpen() {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, WaitMs) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }
    bool waitFrames(std::size_t count) {
        return QTest::qWaitFor([&] { return frames.size() >= count; }, WaitMs);
    }
    bool waitClosed() { return QTest::qWaitFor([this] { return closed; }, WaitMs); }
    QWebSocket socket;
    std::vector<Frame> frames;
    QImage canvas;
    bool closed = false;

private:
    Frame draw(const QByteArray& message) {
        Frame frame;
        const auto number = [&](qsizetype at) {
            return at + 4 <= message.size() ? int(qFromBigEndian<quint32>(message.constData() + at)) : -1;
        };
        frame.picture = QSize(number(0), number(4));
        if (canvas.size() != frame.picture) {
            canvas = QImage(frame.picture, QImage::Format_RGB32);
            canvas.fill(Qt::gray);
        }
        const int count = number(8);
        qsizetype at = 12 + 24 * qsizetype(count);
        const int length = number(at);
        const QImage atlas = QImage::fromData(message.mid(at + 4, length), "PNG").convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(at + 4 + length, message.size()) << "bytes after the atlas";
        QPainter painter(&canvas);
        for (int i = 0; i < count; ++i) {
            const qsizetype r = 12 + 24 * qsizetype(i);
            const QRect rect(number(r), number(r + 4), number(r + 8), number(r + 12));
            painter.drawImage(rect.topLeft(), atlas, QRect(QPoint(number(r + 16), number(r + 20)), rect.size()));
            frame.rects.append(rect);
        }
        return frame;
    }
};

// A client of its own making on the WebSocket: it sends what it likes and
// reads nothing, so the server's writes to it back up.
class RawViewer {
public:
    explicit RawViewer(quint16 port) {
        socket.setReadBufferSize(1);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(QByteArray("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    }
    // A masked frame (mask 0, as good as any) of opcode: 0 continuation, 1
    // text, 9 ping, 10 pong.
    static QByteArray frame(int opcode, const QByteArray& payload, bool final = true) {
        Q_ASSERT(payload.size() < 126);
        return QByteArray(1, char((final ? 0x80 : 0) | opcode)) + char(0x80 | payload.size()) + QByteArray(4, '\0') + payload;
    }
    void send(int opcode, const QByteArray& payload) { socket.write(frame(opcode, payload)); }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // Reads what the server sent; the code of its close frame, 0 while none came.
    int closeCode() {
        if (socket.isOpen()) {
            socket.setReadBufferSize(0);
            received += socket.readAll();
        }
        qsizetype at = received.indexOf("\r\n\r\n");
        if (at < 0) return 0;
        for (at += 4; at + 2 <= received.size();) {
            const auto byte = [&](qsizetype i) { return quint8(received[i]); };
            qsizetype length = byte(at + 1) & 0x7f, header = 2;
            if (length == 126) {
                if (at + 4 > received.size()) return 0;
                length = byte(at + 2) << 8 | byte(at + 3);
                header = 4;
            } else if (length == 127) {
                if (at + 10 > received.size()) return 0;
                length = 0;
                for (int i = 2; i < 10; ++i) length = length << 8 | byte(at + i);
                header = 10;
            }
            if (at + header + length > received.size()) return 0;
            if ((byte(at) & 0x0f) == 0x8 && length >= 2) return byte(at + header) << 8 | byte(at + header + 1);
            at += header + length;
        }
        return 0;
    }
    QTcpSocket socket;
    QByteArray received;
};

// The port a server listens on, from the address it gives to open.
quint16 portOf(const WebServer& server) {
    const QList<QUrl> urls = server.urls();
    return urls.size() == 1 ? quint16(urls.front().port()) : 0;
}

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    // Sends bytes on a new connection and returns all that comes back until the server closes it.
    QByteArray exchange(const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portOf(server));
        if (!socket.waitForConnected(WaitMs)) return "not connected";
        socket.write(request);
        QByteArray answer;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, WaitMs))
            return "not closed: " + answer;
        return answer + socket.readAll();
    }
    // A viewer that has asked request and got its first frame.
    std::unique_ptr<Viewer> open(const QString& request) {
        auto viewer = std::make_unique<Viewer>(portOf(server));
        EXPECT_TRUE(viewer->waitOpen());
        viewer->socket.sendTextMessage(request);
        EXPECT_TRUE(viewer->waitFrames(1)) << request.toStdString();
        return viewer;
    }
    // The i-th of many connections that send nothing, from the loopback
    // addresses in turn: a few from each, within the limit per address.
    std::unique_ptr<QTcpSocket> idleConnection(int i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / WebServer::MaxHeadsPerAddress)));
        socket->connectToHost(QHostAddress::LocalHost, portOf(server));
        return socket;
    }
    Picture picture;
    WebServer server{&picture};
};

TEST_F(WebServerTest, ServesThePageOnGetAndItsHeadOnHead) {
    const QByteArray page = exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.left(200).constData();
    EXPECT_TRUE(page.contains("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(page.contains("waiting for the dashboard"));
    EXPECT_TRUE(page.contains("new WebSocket("));
    const QByteArray head = exchange("HEAD /index.html?x HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "a body after HEAD";
}

// The answers themselves are HttpGate's; here, that each goes out whole and
// the connection closes, whatever bytes came.
TEST_F(WebServerTest, AnswersBadRequestsWithAnErrorAndCloses) {
    struct Case {
        QByteArray request;
        const char* status;
    } const cases[] = {
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "400"},
        {QByteArray(20000, 'x'), "431"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + QByteArray(9000, 'y') + "\r\n\r\n", "431"},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc", "400"},
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404"},
        {"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", "421"},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "426"},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Origin: http://evil.example\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.left(60).toStdString());
        const QByteArray answer = exchange(c.request);
        EXPECT_TRUE(answer.startsWith(QByteArray("HTTP/1.1 ") + c.status)) << "[" << answer.left(200).toStdString() << "]";
    }
    // The server is still there for a good request.
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(WebServerTest, ClosesAConnectionWhoseRequestDoesNotComeInTime) {
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, portOf(server));
    ASSERT_TRUE(slow.waitForConnected(WaitMs));
    slow.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // and never the end
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; },
                                WebServer::RequestTimeoutMs + WaitMs));
}

TEST_F(WebServerTest, ANewViewerGetsTheWholePictureAtItsScale) {
    for (double scale : {1.0, 2.0, 2.6875, 0.1, 40.0}) {
        SCOPED_TRACE(scale);
        Viewer viewer(portOf(server));
        ASSERT_TRUE(viewer.waitOpen());
        viewer.socket.sendTextMessage(QStringLiteral("next %1").arg(scale));
        ASSERT_TRUE(viewer.waitFrames(1));
        const double used = ViewerRequest::gridScale(scale);
        const Frame& frame = viewer.frames.front();
        EXPECT_EQ(frame.picture, KeptPicture::deviceSize(used));
        ASSERT_EQ(frame.rects.size(), 1);
        EXPECT_EQ(frame.rects[0], QRect(QPoint(0, 0), frame.picture));
        EXPECT_EQ(viewer.canvas, whole(&picture, used));
    }
}

TEST_F(WebServerTest, FramesKeepTheirColours) {
    Viewer viewer(portOf(server));
    ASSERT_TRUE(viewer.waitOpen());
    viewer.socket.sendTextMessage(QStringLiteral("next 2"));
    ASSERT_TRUE(viewer.waitFrames(1));
    const QImage& part = viewer.canvas;
    EXPECT_EQ(part.pixel(100, 40), qRgb(255, 0, 0));
    EXPECT_EQ(part.pixel(400, 40), qRgb(0, 255, 0));
    EXPECT_EQ(part.pixel(850, 550), qRgb(0, 0, 255)); // the child
    EXPECT_EQ(part.pixel(200, 300), qRgb(255, 128, 0));
    EXPECT_EQ(part.pixel(900, 100), qRgb(0, 0, 0));
}

// With Nagle's algorithm each frame's last segment would wait for the
// viewer's delayed ACK: 40 ms on every frame over a LAN.
TEST_F(WebServerTest, AViewersConnectionSendsWithoutDelay) {
    Viewer viewer(portOf(server));
    ASSERT_TRUE(viewer.waitOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 1; }, WaitMs));
    const auto sockets = server.findChildren<QTcpSocket*>();
    const auto connected = std::count_if(sockets.begin(), sockets.end(), [](QTcpSocket* s) {
        return s->state() == QAbstractSocket::ConnectedState;
    });
    ASSERT_EQ(connected, 1);
    for (QTcpSocket* socket : sockets) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            EXPECT_EQ(socket->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        }
    }
}

TEST_F(WebServerTest, AViewerGetsThePixelsThatChangedSinceItsLastFrameOnlyWhenItAsks) {
    Viewer viewer(portOf(server));
    ASSERT_TRUE(viewer.waitOpen());
    const double scale = 1.5;
    viewer.socket.sendTextMessage(QStringLiteral("next 1.5"));
    ASSERT_TRUE(viewer.waitFrames(1));

    // Changes while it has not asked are kept for it, joined.
    picture.moveDisc(104);
    server.dashboardPainted(QRect(60, 110, 90, 80));
    picture.moveDisc(108);
    server.dashboardPainted(QRect(60, 110, 90, 80));
    server.dashboardPainted(QRect(470, 310, 100, 100)); // reaches past the dashboard; nothing there changed
    QTest::qWait(50);
    EXPECT_EQ(viewer.frames.size(), 1u) << "a frame nobody asked for";

    viewer.socket.sendTextMessage(QStringLiteral("next 1.5"));
    ASSERT_TRUE(viewer.waitFrames(2));
    EXPECT_EQ(viewer.canvas, whole(&picture, scale));
    // Only the disc's edges differ: the frame holds them, not the box.
    const QRect box = KeptPicture::deviceRect(QRect(60, 110, 90, 80), scale);
    for (const QRect& rect : viewer.frames.back().rects) EXPECT_TRUE(box.contains(rect));
    EXPECT_LT(areaOf(viewer.frames.back().rects), qint64(box.width()) * box.height() / 2);

    // Asked with nothing changed, or only repainted alike: it comes with the next change.
    viewer.socket.sendTextMessage(QStringLiteral("next 1.5"));
    server.dashboardPainted(QRect(0, 0, 480, 320));
    QTest::qWait(50);
    EXPECT_EQ(viewer.frames.size(), 2u);
    picture.moveDisc(100);
    server.dashboardPainted(QRect(60, 110, 90, 80));
    ASSERT_TRUE(viewer.waitFrames(3));
    EXPECT_EQ(viewer.canvas, whole(&picture, scale));

    // Another scale: the whole picture again.
    viewer.socket.sendTextMessage(QStringLiteral("next 3"));
    ASSERT_TRUE(viewer.waitFrames(4));
    EXPECT_EQ(viewer.frames.back().rects, QList<QRect>{QRect(QPoint(0, 0), KeptPicture::deviceSize(3))});
    EXPECT_EQ(viewer.canvas, whole(&picture, 3));
}

// A phone's scale is fractional: device pixels straddle the edges of the
// areas repainted, and the picture kept frame after frame must still equal
// a whole render. Two viewers at one scale share it.
TEST_F(WebServerTest, AtAFractionalScaleTheViewersPicturesStayExact) {
    Viewer first(portOf(server)), second(portOf(server));
    ASSERT_TRUE(first.waitOpen());
    ASSERT_TRUE(second.waitOpen());
    const double scale = 3.6875;
    for (std::size_t i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        first.socket.sendTextMessage(QStringLiteral("next 3.6875"));
        if (i % 3 == 1) second.socket.sendTextMessage(QStringLiteral("next 3.6875")); // a slower one
        const int before = picture.discX;
        picture.moveDisc(60 + int(i * 37) % 300);
        server.dashboardPainted(QRect(std::min(before, picture.discX) - 40, 110, std::abs(before - picture.discX) + 80, 80));
        ASSERT_TRUE(first.waitFrames(i));
        EXPECT_EQ(first.canvas, whole(&picture, scale));
    }
    ASSERT_TRUE(second.waitFrames(4));
    second.socket.sendTextMessage(QStringLiteral("next 3.6875"));
    ASSERT_TRUE(second.waitFrames(5));
    EXPECT_EQ(second.canvas, whole(&picture, scale));
}

// Viewers of one scale in step are owed the same pixels at each change and
// share its frame, whether their credit came before the change or after it;
// one that asks now and then, or joins late, gets frames of its own. Each
// ends with the window's pixels, and none waits for another.
TEST_F(WebServerTest, ViewersInAndOutOfStepAtOneScaleEachEndWithTheWindowsPixels) {
    const double scale = 2.4375;
    const QString next = QStringLiteral("next 2.4375");
    std::vector<std::unique_ptr<Viewer>> ahead, after; // credit in hand at a change, or asked after it
    for (int i = 0; i < 3; ++i) {
        ahead.push_back(open(next));
        ahead.back()->socket.sendTextMessage(next);
    }
    after.push_back(open(next));
    const std::unique_ptr<Viewer> behind = open(next);
    for (std::size_t step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        const int before = picture.discX;
        picture.moveDisc(60 + int(step * 37) % 300);
        server.dashboardPainted(QRect(std::min(before, picture.discX) - 40, 110, std::abs(before - picture.discX) + 80, 80));
        for (auto& viewer : after) viewer->socket.sendTextMessage(next);
        for (auto* viewers : {&ahead, &after}) {
            for (std::size_t i = 0; i < viewers->size(); ++i) {
                Viewer& viewer = *(*viewers)[i];
                // The late one joined at step 5.
                ASSERT_TRUE(viewer.waitFrames(i == 1 && viewers == &after ? step - 3 : step + 1));
                EXPECT_EQ(viewer.canvas, whole(&picture, scale));
            }
        }
        for (auto& viewer : ahead) viewer->socket.sendTextMessage(next);
        if (step % 4 == 0) {
            behind->socket.sendTextMessage(next);
            ASSERT_TRUE(behind->waitFrames(1 + step / 4));
            EXPECT_EQ(behind->canvas, whole(&picture, scale));
        }
        if (step == 4) {
            after.push_back(open(next));
            EXPECT_EQ(after.back()->frames.front().rects, QList<QRect>{QRect(QPoint(0, 0), KeptPicture::deviceSize(scale))});
            EXPECT_EQ(after.back()->canvas, whole(&picture, scale));
        }
    }
}

// Each scale keeps a picture: past a few, a viewer shares the nearest one,
// so viewers asking for scales of their own cannot take memory without end.
TEST_F(WebServerTest, ViewersPastTheKeptPicturesShareTheNearestScale) {
    std::vector<std::unique_ptr<Viewer>> viewers;
    const double scales[] = {1, 2, 3, 4, 5.9, 2.2};
    for (double scale : scales) {
        viewers.push_back(std::make_unique<Viewer>(portOf(server)));
        ASSERT_TRUE(viewers.back()->waitOpen());
        viewers.back()->socket.sendTextMessage(QStringLiteral("next %1").arg(scale));
        ASSERT_TRUE(viewers.back()->waitFrames(1)) << scale;
    }
    for (int i = 0; i < PictureChoice::MaxPictures; ++i)
        EXPECT_EQ(viewers[i]->frames[0].picture, KeptPicture::deviceSize(scales[i]));
    EXPECT_EQ(viewers[4]->frames[0].picture, KeptPicture::deviceSize(4)) << "the nearest kept scale";
    EXPECT_EQ(viewers[5]->frames[0].picture, KeptPicture::deviceSize(2));
    EXPECT_EQ(viewers[4]->canvas, whole(&picture, 4));
    // Sharing, it still gets only what changes.
    viewers[4]->socket.sendTextMessage(QStringLiteral("next 5.9"));
    picture.moveDisc(104);
    server.dashboardPainted(QRect(60, 110, 90, 80));
    ASSERT_TRUE(viewers[4]->waitFrames(2));
    ASSERT_FALSE(viewers[4]->frames[1].rects.isEmpty());
    for (const QRect& rect : viewers[4]->frames[1].rects)
        EXPECT_TRUE(KeptPicture::deviceRect(QRect(60, 110, 90, 80), 4).contains(rect));
    EXPECT_EQ(viewers[4]->canvas, whole(&picture, 4));
    // A scale freed is kept again for the next viewer that asks for one,
    // once its picture may be chosen again.
    viewers[3].reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 5; }, WaitMs));
    viewers[4]->socket.sendTextMessage(QStringLiteral("next 5.9"));
    viewers[4]->socket.sendTextMessage(QStringLiteral("next 5.9"));
    picture.moveDisc(130);
    server.dashboardPainted(QRect(60, 110, 120, 80));
    const QSize own = KeptPicture::deviceSize(ViewerRequest::gridScale(5.9));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewers[4]->frames.back().picture == own; }, WaitMs));
    EXPECT_EQ(viewers[4]->canvas, whole(&picture, ViewerRequest::gridScale(5.9)));
}

TEST_F(WebServerTest, ClosesAViewerThatSendsAnythingButRequests) {
    struct Case {
        QString text;
        QByteArray binary;
        QWebSocketProtocol::CloseCode code;
    } const cases[] = {
        {QStringLiteral("hello"), {}, QWebSocketProtocol::CloseCodeProtocolError},
        {QStringLiteral("next"), {}, QWebSocketProtocol::CloseCodeProtocolError},
        {QStringLiteral("next -2"), {}, QWebSocketProtocol::CloseCodeProtocolError},
        {QStringLiteral("next 1e9"), {}, QWebSocketProtocol::CloseCodeProtocolError},
        {QStringLiteral("next 1 "), {}, QWebSocketProtocol::CloseCodeProtocolError},
        {QStringLiteral("next nan"), {}, QWebSocketProtocol::CloseCodeProtocolError},
        {QString(200, u'x'), {}, QWebSocketProtocol::CloseCodeTooMuchData},
        {{}, QByteArray("next 1"), QWebSocketProtocol::CloseCodeDatatypeNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        Viewer viewer(portOf(server));
        ASSERT_TRUE(viewer.waitOpen());
        if (c.binary.isEmpty()) viewer.socket.sendTextMessage(c.text);
        else viewer.socket.sendBinaryMessage(c.binary);
        ASSERT_TRUE(viewer.waitClosed());
        EXPECT_EQ(viewer.socket.closeCode(), c.code);
        EXPECT_TRUE(viewer.frames.empty());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 0; }, WaitMs));
}

TEST_F(WebServerTest, RefusesViewersPastTheLimitAndTakesThemAgainWhenOneLeaves) {
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < HttpGate::MaxViewers; ++i) {
        viewers.push_back(std::make_unique<Viewer>(portOf(server)));
        ASSERT_TRUE(viewers.back()->waitOpen()) << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == HttpGate::MaxViewers; }, WaitMs));
    const QByteArray refused = exchange(
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503")) << refused.constData();
    EXPECT_TRUE(refused.contains("Too many viewers"));

    viewers.pop_back();
    Viewer late(portOf(server));
    EXPECT_TRUE(late.waitOpen());
    // Every viewer is served.
    for (auto& viewer : viewers) viewer->socket.sendTextMessage(QStringLiteral("next 1"));
    for (auto& viewer : viewers) EXPECT_TRUE(viewer->waitFrames(1));
}

TEST_F(WebServerTest, RefusesConnectionsPastTheLimit) {
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < WebServer::MaxConnections; ++i) {
        idle.push_back(idleConnection(i));
        ASSERT_TRUE(idle.back()->waitForConnected(WaitMs));
    }
    QTest::qWait(50); // the server takes them in
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 503"));
    idle.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200"); }, WaitMs));
}

TEST_F(WebServerTest, ViewersHoldTheirConnectionsPlacesUntilTheyLeave) {
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < HttpGate::MaxViewers; ++i) {
        viewers.push_back(std::make_unique<Viewer>(portOf(server)));
        ASSERT_TRUE(viewers.back()->waitOpen()) << i;
    }
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = HttpGate::MaxViewers; i < WebServer::MaxConnections; ++i) {
        idle.push_back(idleConnection(i));
        ASSERT_TRUE(idle.back()->waitForConnected(WaitMs));
    }
    // Taken in the order they came: the idle ones before this.
    const QByteArray refused = exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503")) << refused.constData();
    EXPECT_TRUE(refused.contains("Too many connections"));
    viewers.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200"); }, WaitMs));
    EXPECT_EQ(server.viewerCount(), 0);
    // The places were the viewers', not those of idle connections closed at their deadline.
    for (const auto& socket : idle) EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
}

TEST_F(WebServerTest, AViewerThatStopsReadingHoldsUpNobody) {
    // A client that asks once and never reads again, beside a live one.
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress::LocalHost, portOf(server));
    ASSERT_TRUE(stalled.waitForConnected(WaitMs));
    stalled.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    // A masked text frame "next 6", as a client must send it.
    QByteArray request = QByteArray::fromHex("818600000000") + "next 6";
    stalled.write(request);
    stalled.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 1; }, WaitMs));

    Viewer live(portOf(server));
    ASSERT_TRUE(live.waitOpen());
    for (std::size_t i = 1; i <= 30; ++i) {
        live.socket.sendTextMessage(QStringLiteral("next 1"));
        picture.moveDisc(100 + int(i) % 2 * 50);
        server.dashboardPainted(QRect(0, 0, 480, 320));
        ASSERT_TRUE(live.waitFrames(i));
    }
    EXPECT_EQ(live.canvas, whole(&picture, 1));
}

// The origin check compares Origin with Host; a page from a name that a DNS
// server points here (rebinding) passes it, so Host must name this machine.
// Host has an IPv6 address in brackets; the Origin's host is compared with
// them.
TEST_F(WebServerTest, APageOverIpv6OpensItsWebSocket) {
    Picture ownPicture;
    WebServer onIpv6{&ownPicture};
    QString error;
    if (!onIpv6.listen(QHostAddress::LocalHostIPv6, 0, &error)) GTEST_SKIP() << "no IPv6 loopback: " << error.toStdString();
    const QString origin = QStringLiteral("http://[::1]:%1").arg(portOf(onIpv6));
    QNetworkRequest request(QUrl(QStringLiteral("ws://[::1]:%1/ws").arg(portOf(onIpv6))));
    request.setRawHeader("Origin", origin.toLatin1());
    Viewer viewer(request);
    ASSERT_TRUE(viewer.waitOpen()) << viewer.socket.closeReason().toStdString();
    viewer.socket.sendTextMessage(QStringLiteral("next 1"));
    EXPECT_TRUE(viewer.waitFrames(1));
}

// Qt answers each ping with a pong: a client that pings and never reads
// would have the pongs pile up in the server without end.
TEST_F(WebServerTest, AViewerThatPingsAndNeverReadsIsClosedBeforeItsPongsPileUp) {
    RawViewer pinging(portOf(server));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 1; }, WaitMs));
    const QByteArray ping(60, 'p'); // a viewer's frames are at most 64 bytes
    // The kernel's buffers on both sides take some megabytes before the
    // server holds any: unbounded, this loop ends only at its limit.
    constexpr qint64 most = 128ll << 20;
    qint64 sent = 0;
    while (pinging.connected() && sent < most) {
        for (int i = 0; i < 512; ++i) pinging.send(0x9, ping);
        sent += 512 * (ping.size() + 6);
        // Past the time-out, the server reads no more: the next round ends it.
        if (!QTest::qWaitFor([&] { return pinging.socket.bytesToWrite() < (256 << 10) || !pinging.connected(); }, WaitMs))
            break;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 0; }, WaitMs)) << sent / 1024 << " kB of pings sent";
    EXPECT_LT(sent, most);
    Viewer live(portOf(server));
    ASSERT_TRUE(live.waitOpen());
    live.socket.sendTextMessage(QStringLiteral("next 1"));
    EXPECT_TRUE(live.waitFrames(1));
}

// Each "next" grants one frame and a viewer may be owed only a few; other
// requests come at most about as often as a screen turns. Past either, it is
// closed: a flood costs the GUI thread nothing more.
TEST_F(WebServerTest, AViewerAskingPastItsCreditOrFloodingRequestsIsClosed) {
    struct Case {
        const char* what;
        QStringList messages; // sent at once
        bool closed;
    };
    QStringList pastCredit, flood, fair;
    for (int i = 0; i < ViewerCredit::MaxCredit + 2; ++i) pastCredit << QStringLiteral("next 6");
    for (int i = 0; i < 600; ++i) flood << (i % 2 ? QStringLiteral("scale 6") : QStringLiteral("scale 5.999999999"));
    fair << QStringLiteral("next 2") << QStringLiteral("next 2") << QStringLiteral("next 2");
    for (int i = 0; i < 5; ++i) fair << QStringLiteral("scale %1").arg(2 + i * 0.5);
    const Case cases[] = {{"past its credit", pastCredit, true}, {"a flood of scales", flood, true}, {"fair", fair, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Viewer viewer(portOf(server));
        ASSERT_TRUE(viewer.waitOpen());
        for (const QString& message : c.messages) viewer.socket.sendTextMessage(message);
        if (c.closed) {
            ASSERT_TRUE(viewer.waitClosed());
            EXPECT_EQ(viewer.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        } else {
            EXPECT_TRUE(viewer.waitFrames(1));
            EXPECT_FALSE(viewer.closed);
        }
    }
}

// Each new scale is a new picture, drawn whole on the GUI thread: a viewer
// changing its scale all the time gets one at most about once a second, and
// keeps its picture meanwhile.
TEST_F(WebServerTest, AViewerChangingItsScaleGetsANewPictureAtMostOnceASecond) {
    Viewer viewer(portOf(server));
    ASSERT_TRUE(viewer.waitOpen());
    QObject::connect(&viewer.socket, &QWebSocket::binaryMessageReceived, [&] { viewer.socket.sendTextMessage(QStringLiteral("next 4")); });
    for (int i = 0; i < ViewerCredit::MaxCredit; ++i) viewer.socket.sendTextMessage(QStringLiteral("next 4"));
    ASSERT_TRUE(viewer.waitFrames(1));
    const int before = picture.wholeRenders;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 45; ++i) {
        viewer.socket.sendTextMessage(i % 2 ? QStringLiteral("scale 3") : QStringLiteral("scale 5"));
        picture.moveDisc(100 + i % 2 * 20);
        server.dashboardPainted(QRect(50, 100, 120, 100));
        QTest::qWait(1000 / (ViewerCredit::MaxOthersPerSecond - 5));
    }
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    EXPECT_FALSE(viewer.closed);
    EXPECT_GE(picture.wholeRenders - before, 1) << "never a picture at the scale asked for";
    EXPECT_LE(picture.wholeRenders - before, seconds + 1) << "in " << seconds << " s";
    // What it got last is a picture at one of its scales, exact.
    const QSize last = viewer.frames.back().picture;
    EXPECT_TRUE(last == KeptPicture::deviceSize(3) || last == KeptPicture::deviceSize(5) ||
                last == KeptPicture::deviceSize(4));
}

// A viewer whose new scale waits for a picture while the new pictures a
// second are spent (others came and went) gets it in its turn even though
// the dashboard stays still and sends it no frame meanwhile.
TEST_F(WebServerTest, AViewerWaitingForANewPictureGetsItWhileTheDashboardStaysStill) {
    // The waiting viewer shares its picture: the nearest kept is its own, so
    // waiting sends it nothing.
    auto waiting = open(QStringLiteral("next 1"));
    auto sharing = open(QStringLiteral("next 1"));
    QTest::qWait(PictureChoice::ChoiceMs + 100);
    for (int i = 0; i < PictureChoice::MaxNewPerSecond; ++i) {
        open(QStringLiteral("next %1").arg(3 + i)).reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 2; }, WaitMs));
    }
    waiting->socket.sendTextMessage(QStringLiteral("next 1.5"));
    const QSize own = KeptPicture::deviceSize(1.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->frames.back().picture == own; }, WaitMs))
        << "still " << waiting->frames.back().picture.width() << " pixels wide";
    EXPECT_EQ(waiting->canvas, whole(&picture, 1.5));
}

// A viewer that takes its frames keeps its place past every time limit.
TEST_F(WebServerTest, AViewerThatReadsItsFramesStays) {
    Viewer viewer(portOf(server));
    ASSERT_TRUE(viewer.waitOpen());
    QObject::connect(&viewer.socket, &QWebSocket::binaryMessageReceived, [&] { viewer.socket.sendTextMessage(QStringLiteral("next 2")); });
    viewer.socket.sendTextMessage(QStringLiteral("next 2"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < UnsentFrames::FrameWaitMs + WebServer::ViewerSilenceMs / 2; ++i) {
        picture.moveDisc(100 + i % 2 * 20);
        server.dashboardPainted(QRect(50, 100, 120, 100));
        QTest::qWait(100);
    }
    EXPECT_FALSE(viewer.closed);
    EXPECT_EQ(server.viewerCount(), 1);
    EXPECT_GT(viewer.frames.size(), 10u);
}

// Viewers that come, ask for the largest picture and leave at once: the
// copies waiting for an encoder go with them, and new pictures are drawn at
// a bounded rate whatever the number of viewers.
TEST_F(WebServerTest, ViewersThatComeAndGoAtOnceHoldNoMemoryAndStarveNoViewer) {
    const long long before = residentBytes();
    const int rendersBefore = picture.wholeRenders;
    QElapsedTimer clock;
    clock.start();
    long long most = 0;
    for (int round = 0; round < 16; ++round) {
        std::vector<std::unique_ptr<Viewer>> batch;
        for (int i = 0; i < 4; ++i) batch.push_back(std::make_unique<Viewer>(portOf(server)));
        for (auto& viewer : batch) {
            ASSERT_TRUE(viewer->waitOpen());
            viewer->socket.sendTextMessage(QStringLiteral("next 6"));
            viewer->socket.flush();
        }
        QTest::qWait(20);
        batch.clear();
        most = std::max(most, residentBytes() - before);
    }
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    // A picture at scale 6 is 44 MB with its copy; 64 viewers unbounded, some 3 GB.
    if (ResidentMemoryIsJudged) {
        EXPECT_LT(most, 400ll << 20) << most / 1024 << " kB";
    }
    EXPECT_LE(picture.wholeRenders - rendersBefore, PictureChoice::MaxNewPerSecond * (seconds + 1));
    // A viewer that stays gets its picture in turn while they go on.
    Viewer steady(portOf(server));
    ASSERT_TRUE(steady.waitOpen());
    steady.socket.sendTextMessage(QStringLiteral("next 1"));
    QElapsedTimer waited;
    waited.start();
    int churned = 0;
    while (steady.frames.empty() && !waited.hasExpired(WaitMs)) {
        std::vector<std::unique_ptr<Viewer>> batch;
        for (int i = 0; i < 4; ++i) batch.push_back(std::make_unique<Viewer>(portOf(server)));
        for (auto& viewer : batch) {
            if (!viewer->waitOpen()) continue;
            viewer->socket.sendTextMessage(QStringLiteral("next %1").arg(2 + churned++ % 4));
            viewer->socket.flush();
        }
        QTest::qWait(20);
    }
    EXPECT_FALSE(steady.frames.empty()) << "starved by viewers coming and going";
}

// Viewers that ask for frames and never read them keep asking, but answer
// no ping: they lose their places, and a new viewer gets in.
TEST_F(WebServerTest, ViewersThatAskButNeverReadLoseTheirPlaces) {
    std::vector<std::unique_ptr<RawViewer>> stalled;
    for (int i = 0; i < HttpGate::MaxViewers; ++i) stalled.push_back(std::make_unique<RawViewer>(portOf(server)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == HttpGate::MaxViewers; }, WaitMs));
    QElapsedTimer clock;
    clock.start();
    bool someoneIn = false;
    for (int round = 0; !someoneIn && clock.elapsed() < WebServer::ViewerSilenceMs + 2 * WaitMs; ++round) {
        for (auto& viewer : stalled) viewer->send(0x1, "next 6");
        picture.moveDisc(100 + round % 2 * 30);
        server.dashboardPainted(QRect(50, 100, 120, 100));
        QTest::qWait(2000);
        someoneIn = server.viewerCount() < HttpGate::MaxViewers;
    }
    ASSERT_TRUE(someoneIn);
    Viewer late(portOf(server));
    ASSERT_TRUE(late.waitOpen());
    late.socket.sendTextMessage(QStringLiteral("next 1"));
    EXPECT_TRUE(late.waitFrames(1));
}

// Qt takes pongs and empty continuations without a word: each still counts,
// and a viewer past the frames a second or the fragments of a message is
// closed, whatever frames it sends.
TEST_F(WebServerTest, EveryFrameAViewerSendsCounts) {
    struct Case {
        const char* what;
        QByteArray start;
        QByteArray repeated;
    } const cases[] = {
        {"empty pongs", {}, RawViewer::frame(0xa, {})},
        {"pings", {}, RawViewer::frame(0x9, "p")},
        {"endless empty fragments", RawViewer::frame(0x1, "n", false), RawViewer::frame(0x0, {}, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawViewer hostile(portOf(server));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 1; }, WaitMs));
        hostile.send(0x1, "next 1");
        hostile.socket.write(c.start);
        QByteArray burst;
        for (int i = 0; i < 1000; ++i) burst += c.repeated;
        // Bounded: unlimited, the server takes all of it and the viewer stays.
        bool closedWhileSending = false;
        for (int round = 0; round < 100 && !closedWhileSending; ++round) {
            hostile.socket.write(burst);
            if (!QTest::qWaitFor([&] { return hostile.socket.bytesToWrite() == 0 || !hostile.connected(); }, WaitMs)) break;
            QTest::qWait(10);
            closedWhileSending = hostile.closeCode() != 0 || !hostile.connected();
        }
        EXPECT_TRUE(closedWhileSending);
        // The close frame is lost when the client's next write meets the
        // reset of a server that closed with its bytes unread, as a slow
        // machine's timing often has it; seen, it says why.
        if (hostile.closeCode() != 0) EXPECT_EQ(hostile.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 0; }, WaitMs));
    }
    // A request in a few fragments is served.
    RawViewer fair(portOf(server));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 1; }, WaitMs));
    fair.socket.write(RawViewer::frame(0x1, "ne", false) + RawViewer::frame(0x0, "xt", false) + RawViewer::frame(0x9, {}) +
                      RawViewer::frame(0x0, " 1", true));
    fair.socket.setReadBufferSize(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fair.socket.bytesAvailable() > 0 && fair.socket.peek(1 << 16).contains("\x82"); }, WaitMs))
        << "no frame";
    EXPECT_EQ(fair.closeCode(), 0);
}

// Only a pong that carries our last ping's payload shows that a viewer reads:
// a viewer that sends pongs nobody asked for and never reads loses its
// place, one that answers keeps it.
TEST_F(WebServerTest, PongsThatAnswerNoPingKeepNoViewer) {
    RawViewer empty(portOf(server)), guessing(portOf(server));
    Viewer live(portOf(server));
    ASSERT_TRUE(live.waitOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 3; }, WaitMs));
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (server.viewerCount() > 1 && !clock.hasExpired(WebServer::ViewerSilenceMs + WaitMs)) {
        if (empty.connected()) empty.send(0xa, {});
        if (guessing.connected()) guessing.send(0xa, QByteArray::number(sent));
        ++sent;
        QTest::qWait(2000);
    }
    EXPECT_EQ(server.viewerCount(), 1) << "after " << clock.elapsed() << " ms of pongs";
    EXPECT_FALSE(live.closed);
    live.socket.sendTextMessage(QStringLiteral("next 1"));
    EXPECT_TRUE(live.waitFrames(1));
}

// A viewer served from its old picture while the new pictures a second are
// spent, that then asks for nothing more (a tab in the background), does not
// keep later viewers from pictures at their own scales.
TEST_F(WebServerTest, AViewerThatStopsAskingDoesNotHoldTheLineForNewPictures) {
    auto background = open(QStringLiteral("next 1"));
    // Others spend the new pictures of a second; it asks for a new scale, has
    // to wait in line, and is served from its old picture meanwhile. On a
    // busy machine the second may pass first: then again.
    bool waiting = false;
    for (int attempt = 0; attempt < 6 && !waiting; ++attempt) {
        QTest::qWait(PictureChoice::ChoiceMs + 100);
        const QSize old = background->frames.back().picture;
        // One at a time, each a new picture; small ones, quick to send.
        for (int i = 0; i < PictureChoice::MaxNewPerSecond; ++i) {
            open(QStringLiteral("next %1").arg(1.25 + 0.5 * i)).reset();
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.viewerCount() == 1; }, WaitMs));
        }
        const std::size_t frames = background->frames.size();
        background->socket.sendTextMessage(attempt % 2 ? QStringLiteral("next 1") : QStringLiteral("next 1.5"));
        QTest::qWait(50);
        picture.moveDisc(picture.discX == 100 ? 120 : 100);
        server.dashboardPainted(QRect(60, 110, 120, 80));
        ASSERT_TRUE(background->waitFrames(frames + 1)) << "attempt " << attempt;
        waiting = background->frames.back().picture == old;
    }
    ASSERT_TRUE(waiting) << "the new pictures of a second were never spent first";
    // It answers pings, but asks nothing more.
    QTest::qWait(PictureChoice::ChoiceMs + 100);
    for (double scale : {2.0, 2.5}) {
        auto later = open(QStringLiteral("next %1").arg(scale));
        later->socket.sendTextMessage(QStringLiteral("next %1").arg(scale));
        const QSize own = KeptPicture::deviceSize(scale);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            picture.moveDisc(picture.discX == 100 ? 120 : 100);
            server.dashboardPainted(QRect(60, 110, 120, 80));
            return later->frames.back().picture == own;
        }, 4 * PictureChoice::ChoiceMs + WaitMs)) << "still " << later->frames.back().picture.width() << " pixels wide";
    }
    EXPECT_FALSE(background->closed);
}

// Unfinished heads from one address hold a few places at most: visitors
// from elsewhere still get in.
TEST_F(WebServerTest, OneAddressCannotFillThePlacesWithUnfinishedHeads) {
    std::vector<std::unique_ptr<QTcpSocket>> heads;
    for (int i = 0; i < WebServer::MaxConnections + 8; ++i) {
        heads.push_back(std::make_unique<QTcpSocket>());
        heads.back()->bind(QHostAddress(QStringLiteral("127.0.0.1")));
        heads.back()->connectToHost(QHostAddress::LocalHost, portOf(server));
        ASSERT_TRUE(heads.back()->waitForConnected(WaitMs));
        heads.back()->write("GET / HTTP/1.1\r\n");
    }
    QTest::qWait(100);
    QTcpSocket visitor;
    visitor.bind(QHostAddress(QStringLiteral("127.0.0.2")));
    visitor.connectToHost(QHostAddress::LocalHost, portOf(server));
    ASSERT_TRUE(visitor.waitForConnected(WaitMs));
    visitor.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    QObject::connect(&visitor, &QTcpSocket::readyRead, [&] { answer += visitor.readAll(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return visitor.state() == QAbstractSocket::UnconnectedState; }, WaitMs));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(100).toStdString();
    const auto open = std::count_if(heads.begin(), heads.end(), [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    EXPECT_LE(open, WebServer::MaxHeadsPerAddress);
}

} // namespace

/*
 * Judges a parsed request head and builds the bytes that go back. answerTo() runs its checks in
 * order and returns at the first that fails: the head itself, then Host, then either the WebSocket
 * handshake's fields or the page's path and method. Host comes before the path, so a foreign name
 * gets 421 whatever path it asks for. An Answer left at status 0 lets the handshake through;
 * toBytes() writes out the others.
 */
#include "HttpGate.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

#include <algorithm>

// Q_INIT_RESOURCE must not be used inside a namespace, so this stands outside the anonymous one
// below.
static void initWebResources() { Q_INIT_RESOURCE(web); }

namespace {

QByteArray statusText(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 421: return "Misdirected Request";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// Read from the resources at the first call and kept for the process; if the file cannot be
// opened, the page stays empty and is still answered with 200.
const QByteArray& pageBytes() {
    static const QByteArray page = [] {
        initWebResources();
        QFile file(QStringLiteral(":/web/index.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return page;
}

// A browser sends Origin with a WebSocket request: a page from another site
// must not watch the dashboard through the user's browser.
bool originMatchesHost(const HttpRequestHead& head) {
    const QByteArray origin = head.field("origin");
    if (origin.isNull()) return true; // not a browser
    const QUrl url(QString::fromLatin1(origin));
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QByteArray host = head.field("host");
    // host() comes without an IPv6 address's brackets, and port() is -1 when the origin names
    // none. An origin on localhost at port 8080 becomes localhost:8080 and is compared with Host
    // as a whole, so another port on the same machine is another origin.
    QByteArray originHost = url.host(QUrl::FullyEncoded).toLatin1();
    if (originHost.contains(':')) originHost = '[' + originHost + ']'; // IPv6, as Host has it
    if (url.port() >= 0) originHost += ':' + QByteArray::number(url.port());
    return originHost.compare(host, Qt::CaseInsensitive) == 0;
}

// 16 bytes in base64, as a client must send them: Qt WebSockets takes
// any text there.
bool isWebSocketKey(const QByteArray& key) {
    // 16 bytes are 128 bits, 22 base64 characters at 6 bits each, and two '=' fill the last group
    // of four: 24 in all.
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return key.size() == 24 && decoded && decoded.decoded.size() == 16;
}

bool isPort(QByteArrayView text) { // ":8080"
    // A colon and one to five digits; a bare colon is refused.
    if (text.size() < 2 || text.size() > 6 || text.front() != ':') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIpv4(QByteArrayView name) {
    // Exactly four parts of one to three digits, each at most 255: a short form such as 127.1 has
    // two parts and is refused, and a dot at the end leaves an empty part.
    int parts = 0;
    for (QByteArrayView rest = name;;) {
        const qsizetype dot = rest.indexOf('.');
        const QByteArrayView part = dot < 0 ? rest : rest.first(dot);
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            part.toInt() > 255)
            return false;
        ++parts;
        if (dot < 0) break;
        rest = rest.sliced(dot + 1);
    }
    return parts == 4;
}

// Whether Host names this machine: an address, localhost or the machine's
// own name. A page served from another name that a DNS server points here
// (rebinding) sends its own name, and its Origin matches it.
bool isOwnHost(QByteArrayView host) {
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        // After the bracket comes either nothing or a port; any other text refuses the whole Host.
        if (close < 0 || (close + 1 < host.size() && !isPort(host.sliced(close + 1)))) return false;
        QHostAddress address;
        return address.setAddress(QString::fromLatin1(host.sliced(1, close - 1))) &&
               address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    const qsizetype colon = host.indexOf(':');
    if (colon >= 0 && !isPort(host.sliced(colon))) return false;
    const QByteArrayView name = colon < 0 ? host : host.first(colon);
    if (isIpv4(name)) return true;
    // The machine's name may come back empty; without the check it would match a Host of only a
    // port, such as :8080, whose name is empty too.
    const auto is = [name](QByteArrayView own) { return !own.isEmpty() && name.compare(own, Qt::CaseInsensitive) == 0; };
    const QByteArray own = QHostInfo::localHostName().toLatin1();
    return is("localhost") || is(own) || is(own + ".local");
}

HttpGate::Answer answer(int status, const QByteArray& text, const QByteArray& extraFields = {}, bool headOnly = false) {
    return {status, text, extraFields, headOnly};
}

} // namespace

QByteArray HttpGate::Answer::toBytes() const {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    if (!extraFields.contains("Content-Type:")) bytes += "Content-Type: text/plain; charset=utf-8\r\n";
    bytes += extraFields;
    // HEAD gets the length of the body it leaves out, the same as GET would.
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    if (!headOnly) bytes += body;
    return bytes;
}

HttpGate::Answer HttpGate::refusal(int status, const QByteArray& text) { return answer(status, text); }

HttpGate::Answer HttpGate::answerTo(const HttpRequestHead& head, int viewers) {
    if (head.state == HttpRequestHead::State::Invalid) return answer(head.status, head.reason + '\n');
    const QByteArray path = head.path();
    const bool get = head.method == "GET", headOnly = head.method == "HEAD";
    const QByteArray host = head.field("host");
    // A missing Host is null and passes, which only an HTTP/1.0 request can bring this far; one
    // sent empty is refused.
    if (!host.isNull() && host.isEmpty()) return answer(400, "Empty Host field.\n");
    if (!host.isNull() && !isOwnHost(host))
        return answer(421, "This server answers only to this machine's addresses and names.\n");
    if (path == socketPath) {
        if (!get) return answer(405, "Only GET opens the dashboard's WebSocket.\n", "Allow: GET\r\n");
        // Qt WebSockets would close such a handshake without a word.
        if (head.version != "HTTP/1.1") return answer(400, "The dashboard's WebSocket needs HTTP/1.1.\n");
        if (!head.isWebSocketUpgrade())
            return answer(426, "This address is the dashboard's WebSocket.\n", "Upgrade: websocket\r\nConnection: Upgrade\r\n");
        if (head.field("sec-websocket-version").trimmed() != "13")
            return answer(426, "WebSocket version 13 only.\n", "Sec-WebSocket-Version: 13\r\n");
        // Qt WebSockets would close such a handshake without a word.
        if (!isWebSocketKey(head.field("sec-websocket-key"))) return answer(400, "Malformed WebSocket handshake.\n");
        if (!originMatchesHost(head)) return answer(403, "The dashboard is shown only by its own page.\n");
        // viewers counts those already open: with 15 the handshake passes and makes 16, with 16 it
        // gets 503.
        if (viewers >= MaxViewers)
            return answer(503, "Too many viewers: at most " + QByteArray::number(MaxViewers) + " at once.\n");
        return {};
    }
    // The path is judged before the method, so a POST to an unknown path gets 404, not 405.
    if (path != "/" && path != "/index.html") return answer(404, "Not found. The dashboard is at /.\n", {}, headOnly);
    if (!get && !headOnly) return answer(405, "Only GET and HEAD are served.\n", "Allow: GET, HEAD\r\n");
    // ws: beside 'self': older Safari does not count the page's own
    // WebSocket as 'self'.
    return answer(200, pageBytes(),
                  "Content-Type: text/html; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\n"
                  "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                  "connect-src 'self' ws: wss:; img-src blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
                  "Referrer-Policy: no-referrer\r\n",
                  headOnly);
}

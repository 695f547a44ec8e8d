#include "HttpRequestHead.h"

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
    }
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isFieldValue(QByteArrayView text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\t' || (u >= 0x20 && u != 0x7f)) continue;
        return false;
    }
    return true;
}

bool isTarget(QByteArrayView text) {
    if (text.isEmpty() || text.front() != '/') return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) return false;
    }
    return true;
}

HttpRequestHead invalid(int status, const char* reason) {
    HttpRequestHead head;
    head.state = HttpRequestHead::State::Invalid;
    head.status = status;
    head.reason = reason;
    return head;
}

} // namespace

HttpRequestHead HttpRequestHead::parse(QByteArrayView bytes) {
    const qsizetype end = bytes.indexOf(QByteArrayView("\r\n\r\n"));
    const qsizetype headLength = end < 0 ? -1 : end + 4;
    if (headLength > maxLength || (end < 0 && bytes.size() >= maxLength))
        return invalid(431, "request head too large");

    // Lines complete so far are checked at once, so garbage is refused
    // without waiting for the time limit.
    const QByteArrayView head = end < 0 ? bytes : bytes.first(end + 2);
    HttpRequestHead result;
    qsizetype position = 0;
    int lineNumber = 0;
    while (true) {
        const qsizetype lineEnd = head.indexOf(QByteArrayView("\r\n"), position);
        if (lineEnd < 0) {
            // An unfinished line: a bare LF or a NUL in it is already wrong.
            const QByteArrayView rest = head.sliced(position);
            if (rest.contains('\n') || rest.contains('\0')) return invalid(400, "malformed request");
            if (lineNumber == 0) {
                const qsizetype space = rest.indexOf(' ');
                const QByteArrayView method = space < 0 ? rest : rest.first(space);
                if ((!method.isEmpty() && !isToken(method)) || space == 0) return invalid(400, "malformed method");
            }
            break;
        }
        const QByteArrayView line = head.sliced(position, lineEnd - position);
        position = lineEnd + 2;
        if (line.contains('\n') || line.contains('\r')) return invalid(400, "malformed line end");
        if (lineNumber++ == 0) {
            const qsizetype firstSpace = line.indexOf(' ');
            const qsizetype secondSpace = firstSpace < 0 ? -1 : line.indexOf(' ', firstSpace + 1);
            if (secondSpace < 0 || line.indexOf(' ', secondSpace + 1) >= 0)
                return invalid(400, "malformed request line");
            result.method = line.first(firstSpace).toByteArray();
            result.target = line.sliced(firstSpace + 1, secondSpace - firstSpace - 1).toByteArray();
            result.version = line.sliced(secondSpace + 1).toByteArray();
            if (!isToken(result.method)) return invalid(400, "malformed method");
            if (!result.version.startsWith("HTTP/")) return invalid(400, "malformed protocol version");
            if (result.version != "HTTP/1.1" && result.version != "HTTP/1.0")
                return invalid(505, "only HTTP/1.0 and HTTP/1.1 are served");
            if (!isTarget(result.target)) return invalid(400, "malformed target");
            continue;
        }
        if (line.isEmpty()) break; // the empty line that ends the head
        if (line.front() == ' ' || line.front() == '\t') return invalid(400, "folded header field");
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon))) return invalid(400, "malformed header field");
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (!isFieldValue(value)) return invalid(400, "malformed header field value");
        if (result.fields.size() >= maxFields) return invalid(431, "too many header fields");
        result.fields.append({line.first(colon).toByteArray().toLower(), value.toByteArray()});
    }
    if (end < 0) return result; // Incomplete, valid so far

    result.state = State::Complete;
    result.length = headLength;
    // Nothing here takes a body: a request announcing one is refused rather
    // than its body read as the next request.
    if (!result.field("transfer-encoding").isNull()) return invalid(501, "request bodies are not accepted");
    const QByteArray contentLength = result.field("content-length");
    if (!contentLength.isNull() && contentLength != "0") return invalid(400, "request bodies are not accepted");
    if (result.version == "HTTP/1.1" && result.field("host").isNull()) return invalid(400, "Host field missing");
    return result;
}

QByteArray HttpRequestHead::field(QByteArrayView name) const {
    QByteArray value;
    for (const auto& [fieldName, fieldValue] : fields) {
        if (fieldName != name) continue;
        if (value.isNull()) value = fieldValue.isNull() ? QByteArray("") : fieldValue;
        else value += ", " + fieldValue;
    }
    return value;
}

QByteArray HttpRequestHead::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.first(query);
}

bool HttpRequestHead::fieldHasToken(QByteArrayView name, QByteArrayView token) const {
    const QByteArray value = field(name);
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool HttpRequestHead::isWebSocketUpgrade() const {
    return fieldHasToken("upgrade", "websocket") && fieldHasToken("connection", "upgrade");
}

/*
 * Parses a request head step by step as its bytes arrive, refusing it at the first fault.
 * readMore() takes one line at a time: the first goes to readRequestLine(), later ones to
 * readField(), and the empty one to finish(), which judges the head as a whole. length marks where
 * the next line starts, and a non-empty method marks that the request line was read. A refusal
 * replaces the whole object with invalid()'s, which drops what was read and ends the loop.
 */
#include "HttpRequestHead.h"

#include <algorithm>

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
        // Bytes from 0x80 up pass; the cast keeps them from comparing as negative where char is
        // signed.
        const auto u = static_cast<unsigned char>(c);
        if (u == '\t' || (u >= 0x20 && u != 0x7f)) continue;
        return false;
    }
    return true;
}

bool isTarget(QByteArrayView text) {
    // Only a target that starts with a slash is taken: the forms * and a full URL are refused.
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

void HttpRequestHead::readMore(QByteArrayView bytes) {
    while (state == State::Incomplete) {
        const qsizetype lineEnd = bytes.indexOf(QByteArrayView("\r\n"), length);
        // The line so far, within the head's limit: what is wrong in it is
        // refused at once, so garbage is not kept until the time limit. Only
        // what lies within the limit counts, so a head gets the same answer
        // however its bytes arrive.
        const qsizetype end = std::min(lineEnd < 0 ? bytes.size() : lineEnd, MaxLength);
        const QByteArrayView seen = end > length ? bytes.sliced(length, end - length) : QByteArrayView();
        // A lone \r at the end of an unfinished line may be the first half of its line end, so \r
        // counts as a fault only once the line is complete.
        if (seen.contains('\n') || seen.contains('\0') || (lineEnd >= 0 && lineEnd <= MaxLength && seen.contains('\r'))) {
            *this = invalid(400, "malformed line end");
            return;
        }
        if (method.isEmpty()) {
            const qsizetype space = seen.indexOf(' ');
            const QByteArrayView start = space < 0 ? seen : seen.first(space);
            // An empty start is a fault only when a space stands first; with nothing of the line
            // arrived yet it is just early.
            if ((!start.isEmpty() && !isToken(start)) || space == 0) {
                *this = invalid(400, "malformed method");
                return;
            }
        }
        // The line end counts too: one found at 8190 makes 8192 bytes and passes, one at 8191
        // makes 8193 and is refused. Without a line end, 8192 bytes are already too many.
        if (lineEnd < 0 ? bytes.size() >= MaxLength : lineEnd + 2 > MaxLength) {
            *this = invalid(431, "request head too large");
            return;
        }
        if (lineEnd < 0) return;
        const QByteArrayView line = bytes.sliced(length, lineEnd - length);
        length = lineEnd + 2;
        if (method.isEmpty()) readRequestLine(line);
        else if (line.isEmpty()) finish(); // the empty line that ends the head
        else readField(line);
    }
}

void HttpRequestHead::readRequestLine(QByteArrayView line) {
    const qsizetype firstSpace = line.indexOf(' ');
    // For GET / HTTP/1.1 the spaces are at 3 and 5, so the target is the one byte between them.
    const qsizetype secondSpace = firstSpace < 0 ? -1 : line.indexOf(' ', firstSpace + 1);
    if (secondSpace < 0 || line.indexOf(' ', secondSpace + 1) >= 0) {
        *this = invalid(400, "malformed request line");
        return;
    }
    method = line.first(firstSpace).toByteArray();
    target = line.sliced(firstSpace + 1, secondSpace - firstSpace - 1).toByteArray();
    version = line.sliced(secondSpace + 1).toByteArray();
    if (!isToken(method)) *this = invalid(400, "malformed method");
    else if (!version.startsWith("HTTP/")) *this = invalid(400, "malformed protocol version");
    else if (version != "HTTP/1.1" && version != "HTTP/1.0") *this = invalid(505, "only HTTP/1.0 and HTTP/1.1 are served");
    else if (!isTarget(target)) *this = invalid(400, "malformed target");
}

void HttpRequestHead::readField(QByteArrayView line) {
    // front() needs a byte to read: readMore() sends empty lines to finish() instead.
    if (line.front() == ' ' || line.front() == '\t') {
        *this = invalid(400, "folded header field");
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(line.first(colon))) {
        *this = invalid(400, "malformed header field");
        return;
    }
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    if (!isFieldValue(value)) *this = invalid(400, "malformed header field value");
    else if (fields.size() >= MaxFields) *this = invalid(431, "too many header fields");
    else fields.append({line.first(colon).toByteArray().toLower(), value.toByteArray()});
}

void HttpRequestHead::finish() {
    state = State::Complete;
    // Nothing here takes a body: a request announcing one is refused rather
    // than its body read as the next request.
    if (!field("transfer-encoding").isNull()) {
        *this = invalid(501, "request bodies are not accepted");
        return;
    }
    const QByteArray contentLength = field("content-length");
    // Fields of one name come joined, so two of 0 read "0, 0" and are refused; so is an empty
    // value, which is not null.
    if (!contentLength.isNull() && contentLength != "0") {
        *this = invalid(400, "request bodies are not accepted");
        return;
    }
    // Counted here, since field() would join two hosts into one value.
    const auto hosts = std::count_if(fields.begin(), fields.end(), [](const auto& f) { return f.first == "host"; });
    if (hosts > 1) *this = invalid(400, "more than one Host field");
    else if (version == "HTTP/1.1" && hosts == 0) *this = invalid(400, "Host field missing");
}

QByteArray HttpRequestHead::field(QByteArrayView name) const {
    QByteArray value;
    for (const auto& [fieldName, fieldValue] : fields) {
        if (fieldName != name) continue;
        // Null stands for none found yet and for absent, so a field present without a value must
        // become empty, not null.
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
    // A Connection field of "keep-alive, Upgrade" holds upgrade: the parts are trimmed and case is
    // ignored.
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool HttpRequestHead::isWebSocketUpgrade() const {
    return fieldHasToken("upgrade", "websocket") && fieldHasToken("connection", "upgrade");
}

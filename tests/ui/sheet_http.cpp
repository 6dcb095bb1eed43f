#include "tests/ui/sheet_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

SheetHttpReply exchange(const QUrl &url, const QByteArray &request) {
    SheetHttpReply reply;
    if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1") ||
        url.port() <= 0)
        return reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    // The limits make a server that stops answering fail the test instead of hanging it.
    timeval tv{10, 0};
    // The ten seconds apply to each blocking send or receive, not to the exchange as a whole.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        (void)::close(fd);
        return reply;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(url.port()));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        qsizetype sent = 0;
        // send may take only part of the request, so the loop continues from what was accepted.
        // MSG_NOSIGNAL turns a closed connection into an error instead of a signal that would end
        // the test program.
        while (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        char buf[4096];
        // Content-Length is not consulted: reading goes on until the server closes the connection,
        // an error occurs or the receive limit passes.
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            answer.append(buf, n);
        }
    }
    (void)::close(fd);
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || headEnd < 0)
        return reply;
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 200 OK" yields 200.
    reply.status = answer.mid(9, 3).toInt();
    reply.body = answer.mid(headEnd + 4);
    return reply;
}

// Leaves out the blank line that ends the headers, so that a caller can add its own first.
QByteArray head(const char *method, const QUrl &url) {
    const QByteArray host = "127.0.0.1:" + QByteArray::number(url.port());
    return QByteArray(method) + ' ' + url.path(QUrl::FullyEncoded).toLatin1() +
           " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: Mozilla/5.0 (Linux; Android 14) Mobile"
           "\r\nAccept: text/html\r\nAccept-Language: en\r\nConnection: keep-alive\r\n";
}

} // namespace

SheetHttpReply sheetHttpGet(const QUrl &url) {
    return exchange(url, head("GET", url) + "\r\n");
}

SheetHttpReply sheetHttpPost(const QUrl &url, const QByteArray &form) {
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(url.port());
    const QByteArray request = head("POST", url) + "Origin: " + origin +
                               "\r\nReferer: " + url.toEncoded() +
                               "\r\nContent-Type: application/x-www-form-urlencoded"
                               "\r\nContent-Length: " +
                               QByteArray::number(form.size()) + "\r\n\r\n" + form;
    return exchange(url, request);
}

// Writes a store through the app's bridge as a page does, a set and then a
// save per write, over one kept-alive connection, so that the figure carries
// no client runtime's own cost. Prints "<count> <seconds> <rate>" like
// atomic_write. Fails on any answer other than 200.
//
//   store_client PORT TOKEN RID COUNT FIRST
//     (FIRST: the number the first write stores, so rounds differ;
//     COUNT 0: write until SIGTERM, then print what was written)
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { BUFFER_BYTES = 65536 };

// The bridge answers only requests addressed to its own host and port.
static char host[32];

static volatile sig_atomic_t stopping = 0;

static void stop_writing(int signal_number)
{
    (void)signal_number;
    stopping = 1;
}

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int send_all(int socket_fd, const char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t sent = send(socket_fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return -1;
        bytes += sent;
        size -= (size_t)sent;
    }
    return 0;
}

// One POST and its whole answer; answers the HTTP status, or -1.
static int post(int socket_fd, const char* token, const char* command, const char* body)
{
    static char request[BUFFER_BYTES];
    int length = snprintf(request, sizeof request,
        "POST /ipc/%s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\nX-Trovane-Token: %s\r\n"
        "Content-Length: %zu\r\n\r\n%s",
        command, host, token, strlen(body), body);
    if (length < 0 || (size_t)length >= sizeof request || send_all(socket_fd, request, (size_t)length) != 0)
        return -1;
    static char answer[BUFFER_BYTES];
    size_t held = 0;
    char* end = NULL;
    while (end == NULL) {
        if (held == sizeof answer - 1)
            return -1;
        ssize_t got = recv(socket_fd, answer + held, sizeof answer - 1 - held, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        held += (size_t)got;
        answer[held] = '\0';
        end = strstr(answer, "\r\n\r\n");
    }
    int status = 0;
    if (sscanf(answer, "HTTP/1.1 %d", &status) != 1)
        return -1;
    size_t content_length = 0;
    for (char* line = strstr(answer, "\r\n"); line != NULL && line < end; line = strstr(line + 2, "\r\n")) {
        if (strncasecmp(line + 2, "Content-Length:", 15) == 0)
            content_length = strtoul(line + 2 + 15, NULL, 10);
    }
    size_t body_held = held - (size_t)(end + 4 - answer);
    while (body_held < content_length) {
        ssize_t got = recv(socket_fd, answer, sizeof answer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        body_held += (size_t)got;
    }
    return status;
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s PORT TOKEN RID COUNT FIRST\n", argv[0]);
        return 2;
    }
    long port = strtol(argv[1], NULL, 10);
    const char* token = argv[2];
    const char* rid = argv[3];
    long count = strtol(argv[4], NULL, 10);
    long first = strtol(argv[5], NULL, 10);
    if (port <= 0 || port > 65535 || count < 0)
        return 2;
    // A write under way when the signal comes is finished, not broken off.
    struct sigaction on_term;
    memset(&on_term, 0, sizeof on_term);
    on_term.sa_handler = stop_writing;
    on_term.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &on_term, NULL);
    snprintf(host, sizeof host, "127.0.0.1:%ld", port);
    int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    if (socket_fd < 0 || connect(socket_fd, (const struct sockaddr*)&address, sizeof address) != 0) {
        perror("store_client: connect");
        return 1;
    }
    setsockopt(socket_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char body[512];
    char save[64];
    snprintf(save, sizeof save, "{\"rid\":%s}", rid);
    double start = now_seconds();
    long index = 0;
    for (; (count == 0 || index < count) && !stopping; ++index) {
        snprintf(body, sizeof body,
            "{\"rid\":%s,\"key\":\"data\",\"value\":{\"n\":%ld,\"text\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}}", rid,
            first + index);
        int set = post(socket_fd, token, "plugin%3Astore%7Cset", body);
        int saved = post(socket_fd, token, "plugin%3Astore%7Csave", save);
        if (set != 200 || saved != 200) {
            fprintf(stderr, "store_client: write %ld answered %d/%d\n", index, set, saved);
            return 1;
        }
    }
    double elapsed = now_seconds() - start;
    close(socket_fd);
    printf("%ld %.6f %.1f\n", index, elapsed, (double)index / elapsed);
    return 0;
}

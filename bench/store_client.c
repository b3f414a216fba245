// Writes a store through the app's bridge as a page does, a set and then a
// save per write, over one kept-alive connection, so that the figure carries
// no client runtime's own cost. Prints "<count> <seconds> <rate>" like
// atomic_write. Fails on any answer other than 200.
//
//   store_client PORT TOKEN RID COUNT FIRST
//     (FIRST: the number the first write stores, so rounds differ;
//     COUNT 0: write until SIGTERM, then print what was written)
//   store_client saves PORT TOKEN RID COUNT
//     COUNT saves alone, each writing the store's file as it stands;
//     prints "<count> <seconds> <rate>" as above.
//   store_client large PORT TOKEN RID BYTES COUNT COMMAND
//     COUNT sets of one string value whose request body is BYTES long, each
//     timed from its first byte sent to its answer read; prints the median
//     and the fastest ms. COMMAND is the path after /ipc/ (a peer server
//     takes the same request at its own path).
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
#include <sys/uio.h>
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

static int sendv_all(int socket_fd, struct iovec* parts, int count)
{
    while (count > 0) {
        struct msghdr message;
        memset(&message, 0, sizeof message);
        message.msg_iov = parts;
        message.msg_iovlen = (size_t)count;
        ssize_t sent = sendmsg(socket_fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return -1;
        while (count > 0 && (size_t)sent >= parts->iov_len) {
            sent -= (ssize_t)parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = (char*)parts->iov_base + sent;
            parts->iov_len -= (size_t)sent;
        }
    }
    return 0;
}

// One POST and its whole answer; answers the HTTP status, or -1.
static int post(int socket_fd, const char* token, const char* command, const char* body, size_t body_length)
{
    static char request[1024];
    int length = snprintf(request, sizeof request,
        "POST /ipc/%s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\nX-Trovane-Token: %s\r\n"
        "Content-Length: %zu\r\n\r\n",
        command, host, token, body_length);
    if (length < 0 || (size_t)length >= sizeof request)
        return -1;
    struct iovec parts[2] = { { request, (size_t)length }, { (void*)body, body_length } };
    if (sendv_all(socket_fd, parts, 2) != 0)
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

static int connect_to(long port)
{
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
        return -1;
    }
    setsockopt(socket_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket_fd;
}

static int compare_doubles(const void* left, const void* right)
{
    double a = *(const double*)left;
    double b = *(const double*)right;
    return (a > b) - (a < b);
}

static int large_sets(int argc, char** argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: %s large PORT TOKEN RID BYTES COUNT COMMAND\n", argv[0]);
        return 2;
    }
    long port = strtol(argv[2], NULL, 10);
    const char* token = argv[3];
    const char* rid = argv[4];
    long bytes = strtol(argv[5], NULL, 10);
    long count = strtol(argv[6], NULL, 10);
    const char* command = argv[7];
    if (port <= 0 || port > 65535 || bytes < 64 || count <= 0 || count > 1000)
        return 2;
    int socket_fd = connect_to(port);
    if (socket_fd < 0)
        return 1;
    char* body = malloc((size_t)bytes + 1);
    double* runs = malloc(sizeof(double) * (size_t)count);
    if (body == NULL || runs == NULL)
        return 1;
    int head = snprintf(body, (size_t)bytes, "{\"rid\":%s,\"key\":\"large\",\"value\":\"", rid);
    memset(body + head, 'x', (size_t)bytes - (size_t)head - 2);
    memcpy(body + bytes - 2, "\"}", 2);
    body[bytes] = '\0';
    for (long index = 0; index < count; ++index) {
        double start = now_seconds();
        int status = post(socket_fd, token, command, body, (size_t)bytes);
        runs[index] = (now_seconds() - start) * 1e3;
        if (status != 200) {
            fprintf(stderr, "store_client: large set %ld answered %d\n", index, status);
            return 1;
        }
    }
    qsort(runs, (size_t)count, sizeof runs[0], compare_doubles);
    printf("%.3f %.3f\n", runs[count / 2], runs[0]);
    close(socket_fd);
    free(body);
    free(runs);
    return 0;
}

// COUNT writes over one connection (0: until SIGTERM), each a set of the
// number FIRST + its index and then a save, or a save alone; prints
// "<count> <seconds> <rate>".
static int write_store(long port, const char* token, const char* rid, long count, long first, int with_set)
{
    // A write under way when the signal comes is finished, not broken off.
    struct sigaction on_term;
    memset(&on_term, 0, sizeof on_term);
    on_term.sa_handler = stop_writing;
    on_term.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &on_term, NULL);
    int socket_fd = connect_to(port);
    if (socket_fd < 0)
        return 1;
    char body[512];
    char save[64];
    snprintf(save, sizeof save, "{\"rid\":%s}", rid);
    double start = now_seconds();
    long index = 0;
    for (; (count == 0 || index < count) && !stopping; ++index) {
        int set = 200;
        if (with_set) {
            snprintf(body, sizeof body,
                "{\"rid\":%s,\"key\":\"data\",\"value\":{\"n\":%ld,\"text\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}}", rid,
                first + index);
            set = post(socket_fd, token, "plugin%3Astore%7Cset", body, strlen(body));
        }
        int saved = post(socket_fd, token, "plugin%3Astore%7Csave", save, strlen(save));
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

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "large") == 0)
        return large_sets(argc, argv);
    if (argc > 1 && strcmp(argv[1], "saves") == 0) {
        if (argc != 6) {
            fprintf(stderr, "usage: %s saves PORT TOKEN RID COUNT\n", argv[0]);
            return 2;
        }
        long port = strtol(argv[2], NULL, 10);
        long count = strtol(argv[5], NULL, 10);
        if (port <= 0 || port > 65535 || count <= 0)
            return 2;
        return write_store(port, argv[3], argv[4], count, 0, 0);
    }
    if (argc != 6) {
        fprintf(stderr, "usage: %s PORT TOKEN RID COUNT FIRST\n", argv[0]);
        return 2;
    }
    long port = strtol(argv[1], NULL, 10);
    long count = strtol(argv[4], NULL, 10);
    long first = strtol(argv[5], NULL, 10);
    if (port <= 0 || port > 65535 || count < 0)
        return 2;
    return write_store(port, argv[2], argv[3], count, first, 1);
}

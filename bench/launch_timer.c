// Times a process's start from outside, with posix_spawn and the monotonic
// clock, so that the figures carry no runtime's own floor:
//
//   launch_timer line PREFIX -- COMMAND [ARG...]
//     spawn to the first stdout line starting with PREFIX; prints
//     "<ms> <peak kB>" (VmHWM read then), then SIGTERMs the child and waits
//     for it, reading what it still prints.
//   launch_timer exit COUNT -- COMMAND [ARG...]
//     spawn to exit, COUNT times in turn; prints the median ms. Fails when a
//     run exits other than 0.
//   launch_timer accept PORT -- COMMAND [ARG...]
//     spawn to the first accepted connect() to 127.0.0.1:PORT, tried every
//     100 µs; prints "<ms> <peak kB>", then SIGTERMs the child and waits.
//   launch_timer call PREFIX -- COMMAND [ARG...]
//     spawn to the answer of the first command: waits for the stdout line
//     starting with PREFIX, which ends in the window's address
//     ("http://127.0.0.1:<port>/?label=<label>#<token>"), POSTs
//     /ipc/is_dev_build there with the token and reads the whole answer;
//     prints "<ms> <peak kB>" (VmHWM then), then SIGTERMs the child.
//   launch_timer call-port PORT -- COMMAND [ARG...]
//     the same for a server that prints nothing: the request is sent as
//     soon as a connect() to PORT is accepted (tried every 100 µs).
//
// The child inherits the environment; its stdin and stderr are /dev/null.
// Exits 1 when the child ends (or the line never comes) before the mark.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { MAX_RUNS = 1000, LINE_BYTES = 65536 };

static double now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

// Spawns `argv` with stdin and stderr on /dev/null and stdout on `out_fd`
// (or /dev/null when negative). Answers the pid, or -1.
static pid_t start(char** argv, int out_fd)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int failure = posix_spawnp(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        fprintf(stderr, "launch_timer: cannot spawn %s: %s\n", argv[0], strerror(failure));
        return -1;
    }
    return pid;
}

static int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// The child's peak resident size in kB, or -1.
static long peak_kib(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    if (status == NULL)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    fclose(status);
    return kib;
}

// Sends one POST of "{}" to /ipc/is_dev_build on 127.0.0.1:PORT over a fresh
// connection and reads the whole answer. 0 on a 200 answer; -1 when the
// connection is refused (nothing listens yet); -2 on any other failure.
static int call_once(int port, const char* token)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0)
        return -2;
    if (connect(socket_fd, (const struct sockaddr*)&address, sizeof address) != 0) {
        close(socket_fd);
        return -1;
    }
    char request[512];
    int length = snprintf(request, sizeof request,
        "POST /ipc/is_dev_build HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\nX-Trovane-Token: %s\r\n"
        "Content-Length: 2\r\n\r\n{}",
        port, token);
    if (length < 0 || (size_t)length >= sizeof request || send(socket_fd, request, (size_t)length, MSG_NOSIGNAL) != length) {
        close(socket_fd);
        return -2;
    }
    static char answer[8192];
    size_t held = 0;
    int status = -2;
    for (;;) {
        ssize_t got = recv(socket_fd, answer + held, sizeof answer - 1 - held, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += (size_t)got;
        answer[held] = '\0';
        char* end = strstr(answer, "\r\n\r\n");
        if (end == NULL)
            continue;
        char* field = strcasestr(answer, "\r\nContent-Length:");
        size_t body = field != NULL && field < end ? strtoul(field + 17, NULL, 10) : 0;
        if (held >= (size_t)(end + 4 - answer) + body) {
            int code = 0;
            status = sscanf(answer, "HTTP/1.%*d %d", &code) == 1 && code == 200 ? 0 : -2;
            break;
        }
    }
    close(socket_fd);
    return status;
}

static int line_mode(const char* prefix, int call, char** argv)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        perror("launch_timer: pipe");
        return 1;
    }
    double started = now_ms();
    pid_t pid = start(argv, pipe_fds[1]);
    close(pipe_fds[1]);
    if (pid < 0)
        return 1;
    static char buffer[LINE_BYTES];
    size_t held = 0;
    size_t prefix_length = strlen(prefix);
    double elapsed = -1;
    long kib = -1;
    int at_line_start = 1;
    while (elapsed < 0) {
        ssize_t got = read(pipe_fds[0], buffer + held, sizeof buffer - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += (size_t)got;
        // Look at each whole line; keep the unfinished tail.
        size_t begin = 0;
        for (size_t index = 0; index < held && elapsed < 0; ++index) {
            if (buffer[index] != '\n')
                continue;
            if (at_line_start && index - begin >= prefix_length && memcmp(buffer + begin, prefix, prefix_length) == 0) {
                if (call) {
                    // "...:<port>/?...#<token>" on the line.
                    buffer[index] = '\0';
                    const char* hash = strrchr(buffer + begin, '#');
                    const char* colon = strstr(buffer + begin, "127.0.0.1:");
                    if (hash == NULL || colon == NULL || call_once(atoi(colon + 10), hash + 1) != 0) {
                        fprintf(stderr, "launch_timer: the first command was not answered\n");
                        break;
                    }
                }
                elapsed = now_ms() - started;
                kib = peak_kib(pid);
            }
            at_line_start = 1;
            begin = index + 1;
        }
        memmove(buffer, buffer + begin, held - begin);
        held -= begin;
        if (held == sizeof buffer) {
            // A line longer than the buffer: not the one looked for.
            held = 0;
            at_line_start = 0;
        }
    }
    kill(pid, SIGTERM);
    // Drained while it stops, so that it never blocks on a full pipe; a
    // process it started may hold the pipe on, so its end is not awaited.
    struct pollfd readable = { .fd = pipe_fds[0], .events = POLLIN };
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (poll(&readable, 1, 10) > 0 && read(pipe_fds[0], buffer, sizeof buffer) == 0)
            readable.fd = -1;
    }
    close(pipe_fds[0]);
    if (elapsed < 0) {
        fprintf(stderr, "launch_timer: no line starting with \"%s\"\n", prefix);
        return 1;
    }
    printf("%.3f %ld\n", elapsed, kib);
    return 0;
}

static int compare_doubles(const void* left, const void* right)
{
    double a = *(const double*)left;
    double b = *(const double*)right;
    return (a > b) - (a < b);
}

static int exit_mode(long count, char** argv)
{
    static double runs[MAX_RUNS];
    for (long index = 0; index < count; ++index) {
        double started = now_ms();
        pid_t pid = start(argv, -1);
        if (pid < 0)
            return 1;
        int status = wait_for(pid);
        runs[index] = now_ms() - started;
        if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "launch_timer: %s ended with status %d\n", argv[0], status);
            return 1;
        }
    }
    qsort(runs, (size_t)count, sizeof runs[0], compare_doubles);
    printf("%.3f\n", runs[count / 2]);
    return 0;
}

static int accept_mode(int port, int call, char** argv)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    double started = now_ms();
    pid_t pid = start(argv, -1);
    if (pid < 0)
        return 1;
    double elapsed = -1;
    const struct timespec pause = { 0, 100 * 1000 };
    while (elapsed < 0) {
        if (call) {
            int answered = call_once(port, "-");
            if (answered == 0) {
                elapsed = now_ms() - started;
                break;
            }
            if (answered != -1) {
                fprintf(stderr, "launch_timer: the first request was not answered\n");
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                fprintf(stderr, "launch_timer: %s ended before answering\n", argv[0]);
                return 1;
            }
            nanosleep(&pause, NULL);
            continue;
        }
        int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_fd < 0) {
            perror("launch_timer: socket");
            break;
        }
        int connected = connect(socket_fd, (const struct sockaddr*)&address, sizeof address);
        close(socket_fd);
        if (connected == 0) {
            elapsed = now_ms() - started;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "launch_timer: %s ended before accepting\n", argv[0]);
            return 1;
        }
        nanosleep(&pause, NULL);
    }
    long kib = peak_kib(pid);
    kill(pid, SIGTERM);
    wait_for(pid);
    if (elapsed < 0)
        return 1;
    printf("%.3f %ld\n", elapsed, kib);
    return 0;
}

static int usage(const char* self)
{
    fprintf(stderr, "usage: %s line PREFIX | call PREFIX | exit COUNT | accept PORT | call-port PORT -- COMMAND [ARG...]\n", self);
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 5 || strcmp(argv[3], "--") != 0)
        return usage(argv[0]);
    const char* mode = argv[1];
    const char* operand = argv[2];
    char** command = argv + 4;
    if (strcmp(mode, "line") == 0 && operand[0] != '\0')
        return line_mode(operand, 0, command);
    if (strcmp(mode, "call") == 0 && operand[0] != '\0')
        return line_mode(operand, 1, command);
    if (strcmp(mode, "exit") == 0) {
        long count = strtol(operand, NULL, 10);
        if (count <= 0 || count > MAX_RUNS)
            return usage(argv[0]);
        return exit_mode(count, command);
    }
    if (strcmp(mode, "accept") == 0 || strcmp(mode, "call-port") == 0) {
        long port = strtol(operand, NULL, 10);
        if (port <= 0 || port > 65535)
            return usage(argv[0]);
        return accept_mode((int)port, strcmp(mode, "call-port") == 0, command);
    }
    return usage(argv[0]);
}

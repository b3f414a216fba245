// The floor of a durable file replacement on one disk: write a temporary
// sibling, fsync it, rename it over the file, fsync the folder. Writes
// COUNT times and prints the rate, for `make bench` to set beside the
// store's.
//
//   atomic_write FOLDER BYTES COUNT
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int replace(const char* folder, const char* temporary, const char* path, const char* bytes, size_t size)
{
    int file = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    size_t written = 0;
    while (written < size) {
        ssize_t step = write(file, bytes + written, size - written);
        if (step <= 0) {
            close(file);
            return -1;
        }
        written += (size_t)step;
    }
    if (fsync(file) != 0 || close(file) != 0)
        return -1;
    if (rename(temporary, path) != 0)
        return -1;
    int directory = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    fsync(directory);
    return close(directory);
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s FOLDER BYTES COUNT\n", argv[0]);
        return 2;
    }
    const char* folder = argv[1];
    size_t size = strtoul(argv[2], NULL, 10);
    long count = strtol(argv[3], NULL, 10);
    if (size == 0 || count <= 0)
        return 2;
    char* bytes = malloc(size);
    if (bytes == NULL)
        return 1;
    memset(bytes, 'x', size);
    char path[4096];
    char temporary[4096];
    snprintf(path, sizeof path, "%s/atomic.json", folder);
    snprintf(temporary, sizeof temporary, "%s/atomic.json.tmp", folder);
    double start = now_seconds();
    for (long index = 0; index < count; ++index) {
        if (replace(folder, temporary, path, bytes, size) != 0) {
            perror("atomic_write");
            return 1;
        }
    }
    double elapsed = now_seconds() - start;
    unlink(path);
    free(bytes);
    printf("%ld %.6f %.1f\n", count, elapsed, (double)count / elapsed);
    return 0;
}

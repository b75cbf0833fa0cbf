// A file descriptor that is closed when its holder dies.
#ifndef ZEB_INSTALLER_DESCRIPTOR_H
#define ZEB_INSTALLER_DESCRIPTOR_H

#include <unistd.h>

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

#endif

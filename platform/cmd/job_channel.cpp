#include "platform/cmd/job_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A job packet is this one byte with its descriptor.
constexpr char job_mark = 'J';

// Room for the one descriptor a job packet carries.
struct DescriptorRoom {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(int))] = {};
};

// A message of the one byte at mark, with room for one descriptor.
msghdr packet(char& mark, iovec& data, DescriptorRoom& room) {
    data = {&mark, 1};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room.bytes;
    message.msg_controllen = sizeof room.bytes;
    return message;
}

}  // namespace

bool open_job_channel(int ends[2]) {
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0;
}

bool send_job(int channel, int output) {
    char mark = job_mark;
    iovec data;
    DescriptorRoom room;
    msghdr message = packet(mark, data, room);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &output, sizeof output);
    ssize_t sent = 0;
    while ((sent = sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == 1;
}

int receive_job(int channel, int& output) {
    output = -1;
    char mark = 0;
    iovec data;
    DescriptorRoom room;
    msghdr message = packet(mark, data, room);
    ssize_t got = 0;
    while ((got = recvmsg(channel, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (got == 0) {
        return 0;
    }
    cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
        std::memcpy(&output, CMSG_DATA(header), sizeof output);
    }
    if (mark != job_mark && output >= 0) {
        close(output);
        output = -1;
    }
    return output >= 0 ? 1 : -1;
}

bool send_job_end(int channel, int code) {
    unsigned char byte = static_cast<unsigned char>(code);
    ssize_t sent = 0;
    while ((sent = send(channel, &byte, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == 1;
}

int receive_job_end(int channel, int& code) {
    unsigned char byte = 0;
    ssize_t got = 0;
    while ((got = recv(channel, &byte, 1, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    if (got == 1) {
        code = byte;
        return 1;
    }
    // A peer that is gone reads as the end, also as ECONNRESET.
    return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ? 0 : -1;
}

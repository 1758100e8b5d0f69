#include "support/pty_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/line_modes.h"
#include "support/process.h"

namespace dialfrag::test {

FakeModem::FakeModem(const std::function<void(termios&)>& adjust, std::vector<Reply> script, bool echo, bool silent,
                     bool numeric)
    : script_(std::move(script)), echo_(echo), silent_(silent), numeric_(numeric) {
  termios mode = line_.slave_mode();
  kernel_default_mode(mode);
  if (adjust) adjust(mode);
  line_.set_slave_mode(mode);
  mode_before_ = line_.slave_mode();
  if (pipe2(stop_, O_CLOEXEC) < 0) fail("pipe2");
  thread_ = std::thread([this] { run(); });
}

FakeModem::~FakeModem() {
  // The thread has to be joined before the pipe it polls is closed.
  finish(Millis(0));
  close(stop_[0]);
  close(stop_[1]);
}

const std::string& FakeModem::finish(Millis quiet) {
  if (thread_.joinable()) {
    quiet_ = quiet;
    (void)!write(stop_[1], "x", 1);
    thread_.join();
  }
  return received_;
}

void FakeModem::run() {
  bool stopping = false;
  Clock::time_point quiet_until{};
  for (;;) {
    int timeout = -1;
    if (stopping) {
      timeout = millis_left(quiet_until);
      // Replies still queued when the quiet time runs out are dropped.
      if (timeout == 0) return;
    }
    // Replies whose time has come go out; the wait ends at the next one.
    for (auto due = due_.begin(); due != due_.end();) {
      if (due->at <= Clock::now()) {
        (void)!write(line_.master_fd(), due->bytes.data(), due->bytes.size());
        due = due_.erase(due);
        continue;
      }
      int left = millis_left(due->at);
      timeout = timeout < 0 ? left : std::min(timeout, left);
      ++due;
    }
    pollfd fds[2] = {{line_.master_fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // The stop byte is never read, so its pipe stays readable; polled again while stopping, it
    // would end every wait at once.
    if (poll(fds, stopping ? 1 : 2, timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Clock::time_point now = Clock::now();
    if (!stopping && (fds[1].revents & POLLIN)) {
      stopping = true;
      quiet_until = now + quiet_;
    }
    if (fds[0].revents & POLLIN) {
      char buffer[4096];
      ssize_t n = read(line_.master_fd(), buffer, sizeof buffer);
      if (n > 0) {
        take(buffer, static_cast<size_t>(n), now);
        quiet_until = now + quiet_;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      return;
    }
  }
}

namespace {

bool begins_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Setting bit 0x20 folds letter case: 'A' (0x41) and 'a' (0x61) both give 0x61.
  for (size_t i = 0; i < prefix.size(); ++i)
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
  return true;
}

}  // namespace

void FakeModem::send(std::string_view bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = write(line_.master_fd(), bytes.data() + sent, bytes.size() - sent);
    if (n > 0) sent += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write to the modem line");
  }
}

bool FakeModem::received_command(std::string_view prefix) {
  std::lock_guard<std::mutex> hold(commands_lock_);
  for (const Command& command : commands_)
    if (begins_with(command.text, prefix)) return true;
  return false;
}

void FakeModem::take(const char* bytes, size_t count, Clock::time_point at) {
  received_.append(bytes, count);
  std::string answer = echo_ && !silent_ ? std::string(bytes, count) : std::string();
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c != '\r') {
      if (c != '\n' || !pending_.empty()) pending_.push_back(c);
      continue;
    }
    bool at_command = pending_.size() >= 2 && (pending_[0] | 0x20) == 'a' && (pending_[1] | 0x20) == 't';
    auto reply = std::find_if(script_.begin(), script_.end(),
                              [&](const Reply& r) { return begins_with(pending_, r.command); });
    if (silent_) {
    } else if (reply != script_.end()) {
      due_.push_back({at + reply->delay, reply->bytes});
    } else if (at_command) {
      answer += numeric_ ? "0\r" : "\r\nOK\r\n";
    }
    {
      std::lock_guard<std::mutex> hold(commands_lock_);
      commands_.push_back({pending_, at});
    }
    pending_.clear();
  }
  // What the line cannot take now is lost, as a modem's overrun would be.
  (void)!write(line_.master_fd(), answer.data(), answer.size());
}

}  // namespace dialfrag::test

/*
 * Implements the device port. A name selects either the hook port or a serial device, found as an
 * absolute path or as a COMn name expanded through a process-wide template. Open configures the
 * device raw and non-blocking with termios, and all waiting is done with poll. Write loops until
 * the line takes every byte or the write time-out passes. Fill appends polled input to pending_,
 * and Read cuts either one burst or the text before a terminator out of pending_.
 */
#include "scales/TDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace sc {

namespace {

// A reply without terminator ends when the line stays quiet this long after its first bytes: even at
// 1200 baud a byte takes under 10 ms, so a burst never has such a gap inside.
constexpr int kBurstGapMs = 100;

using Clock = std::chrono::steady_clock;

// Function-local statics shared by every TDevice and created on first use; the mutex guards only
// the template string.
std::mutex& TemplateMutex() {
    static std::mutex m;
    return m;
}
std::string& TemplateText() {
    static std::string t = "/dev/ttyS{n}";
    return t;
}

// Clamped at 0, so poll is never handed a negative time-out, which would make it wait forever.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Any other rate maps to 0, which Open rejects before touching the device.
speed_t BaudConstant(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return 0;
    }
}

// Reads errno, so it must run before any call that may change it; for that reason Open builds the
// message before close.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

TDevice::~TDevice() {
    Close();
}

void TDevice::SetName(const std::string& name) {
    if (name == name_) return;
    Close();
    name_ = name;
}

void TDevice::SetComPathTemplate(const std::string& pattern) {
    std::lock_guard lock(TemplateMutex());
    TemplateText() = pattern;
}

std::string TDevice::ComPathTemplate() {
    std::lock_guard lock(TemplateMutex());
    return TemplateText();
}

// Example: "com12" gives n = 12, and the default template becomes "/dev/ttyS11". "COM0" and "COM"
// (no digits) give an empty path. Only the first "{n}" is replaced, and a template without one is
// returned unchanged.
std::string TDevice::DevicePath() const {
    if (IsHook()) return {};
    if (!name_.empty() && name_.front() == '/') return name_;
    if (name_.size() > 3 && (name_[0] == 'C' || name_[0] == 'c') && (name_[1] == 'O' || name_[1] == 'o') &&
        (name_[2] == 'M' || name_[2] == 'm')) {
        int n = 0;
        for (size_t i = 3; i < name_.size(); ++i) {
            // Stops before n leaves int range: a sixth digit is rejected.
            if (name_[i] < '0' || name_[i] > '9' || n > 9999) return {};
            n = n * 10 + (name_[i] - '0');
        }
        if (n < 1) return {};
        std::string path = ComPathTemplate();
        const auto at = path.find("{n}");
        if (at != std::string::npos) path.replace(at, 3, std::to_string(n - 1));
        return path;
    }
    return {};
}

std::string TDevice::SettingsText() const {
    if (IsHook()) return "Porta DLL (envio pelo gancho)";
    const char* flow = settings_.hardwareFlow ? "RTS/CTS" : settings_.softwareFlow ? "XON/XOFF" : "Nenhum";
    return "Dispositivo: " + DevicePath() + " Velocidade: " + std::to_string(settings_.baud) +
           " Dados: " + std::to_string(settings_.dataBits) +
           " Paridade: " + std::string(1, settings_.parity) +
           " Parada: " + std::to_string(settings_.stopBits) + " Fluxo: " + flow;
}

// O_NONBLOCK keeps open and I/O from blocking on the line, and O_NOCTTY keeps the port from
// becoming the controlling terminal.
void TDevice::Open() {
    if (IsOpen()) return;
    if (IsHook()) {
        hookOpen_ = true;
        return;
    }
    const std::string path = DevicePath();
    if (path.empty()) throw DeviceError("Porta inválida: " + name_);
    const speed_t speed = BaudConstant(settings_.baud);
    if (speed == 0) throw DeviceError("Velocidade não suportada: " + std::to_string(settings_.baud));

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw DeviceError(Errno("Não foi possível abrir a porta " + name_ + " (" + path + ")"));
    termios tio{};
    // Fails for anything that is not a terminal device.
    if (::tcgetattr(fd, &tio) != 0) {
        const std::string msg = Errno("A porta " + name_ + " não é uma porta serial");
        ::close(fd);
        throw DeviceError(msg);
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Clears the size, parity, stop and flow bits before setting them from settings_. Data bits
    // other than 5 to 7 give 8, parity other than 'E' or 'O' gives none, and stop bits other than
    // 2 give 1.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (settings_.dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        default:
            tio.c_cflag |= CS8;
            break;
    }
    if (settings_.parity == 'E') tio.c_cflag |= PARENB;
    if (settings_.parity == 'O') tio.c_cflag |= PARENB | PARODD;
    if (settings_.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (settings_.hardwareFlow) tio.c_cflag |= CRTSCTS;
    if (settings_.softwareFlow) tio.c_iflag |= IXON | IXOFF;
    // read returns at once with whatever is queued; Fill does the waiting with poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const std::string msg = Errno("Não foi possível configurar a porta " + name_);
        ::close(fd);
        throw DeviceError(msg);
    }
    ::tcflush(fd, TCIFLUSH);
    // fd_ is stored only after configuration succeeded, so a failed Open leaves the port closed.
    // Input queued before the open is flushed.
    fd_ = fd;
    pending_.clear();
}

void TDevice::Close() {
    hookOpen_ = false;
    pending_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TDevice::RequireOpen() const {
    if (fd_ < 0) throw DeviceError("A porta " + name_ + " não está aberta");
}

// The hook port hands the whole string to the hook in one call, or does nothing without a hook. A
// serial port retries partial writes and waits on POLLOUT after EAGAIN, EINTR or a zero-byte
// write. With timeOut_ 0, poll waits without limit; otherwise it waits at least 1 ms, and the next
// pass throws once the deadline has passed.
void TDevice::Write(const std::string& bytes) {
    if (IsHook()) {
        if (hook_) hook_(bytes);
        return;
    }
    RequireOpen();
    const auto deadline = Clock::now() + std::chrono::seconds(timeOut_);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw DeviceError(Errno("Erro escrevendo na porta " + name_));
        if (timeOut_ > 0 && Clock::now() >= deadline)
            throw DeviceError("Tempo esgotado escrevendo na porta " + name_);
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, timeOut_ > 0 ? std::max(1, MsLeft(deadline)) : -1);
    }
}

void TDevice::DiscardInput() {
    pending_.clear();
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

// Sums bytes already buffered in pending_ and bytes still in the kernel queue; a failing FIONREAD
// counts the queue as empty.
int TDevice::BytesAvailable() const {
    int queued = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &queued) != 0) queued = 0;
    return static_cast<int>(pending_.size()) + queued;
}

// Retries poll after a signal. It reads at most 512 bytes per call, so a longer burst takes
// several calls.
bool TDevice::Fill(int ms) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) throw DeviceError(Errno("Erro lendo a porta " + name_));
    if (r == 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
        pending_.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    // Readable with nothing to read: the line hung up.
    throw DeviceError("A porta " + name_ + " foi desconectada");
}

// A negative timeout counts as 0. Burst example: with 1000 ms, a first byte at 300 ms, more at 350
// ms and then quiet, the read returns near 450 ms with both pieces.
std::string TDevice::Read(int timeoutMs, const std::string& terminator) {
    if (IsHook()) throw DeviceError("A porta DLL não recebe dados");
    RequireOpen();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    if (terminator.empty()) {
        while (pending_.empty()) {
            const int left = MsLeft(deadline);
            Fill(left);
            // Throws only after a pass made with no time left still brought nothing; an earlier
            // empty poll just loops.
            if (pending_.empty() && left == 0) throw DeviceError("Tempo esgotado lendo a porta " + name_);
        }
        while (MsLeft(deadline) > 0 && Fill(std::min(kBurstGapMs, MsLeft(deadline)))) {
        }
        std::string out;
        // Hands over all of pending_ and leaves it empty.
        out.swap(pending_);
        return out;
    }
    // pending_ may already hold a terminator from an earlier read, so the search comes before any
    // wait. Example: pending_ "12.3\r\n45" with "\r\n" returns "12.3" and keeps "45".
    for (;;) {
        const auto at = pending_.find(terminator);
        if (at != std::string::npos) {
            std::string out = pending_.substr(0, at);
            pending_.erase(0, at + terminator.size());
            return out;
        }
        const int left = MsLeft(deadline);
        // Fill(0) is a last non-blocking check; only if it also brings nothing is this a time-out.
        if (!Fill(left) && left == 0) throw DeviceError("Tempo esgotado lendo a porta " + name_);
    }
}

}  // namespace sc

#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace sc {

// A failure of the device port: opening, writing, or a read that timed out.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Serial line settings of the device port.
struct SerialSettings {
    int baud = 9600;
    int dataBits = 8;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stopBits = 1;
    bool hardwareFlow = false;
    bool softwareFlow = false;
};

// The device port a scale talks through. Its name picks what it is:
// - "DLL": the hook port. Every written byte string goes to the send hook (a micro-terminal's serial
//   port, reached through the terminal connection); it needs no opening and carries no input.
// - "COM1".."COMn": a serial port, mapped to a device path through the COM path template.
// - an absolute path ("/dev/ttyUSB0"): that serial device.
// Only the main thread uses a port; it takes no locks.
class TDevice {
public:
    using SendHook = std::function<void(const std::string& bytes)>;

    TDevice() = default;
    ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    const std::string& Name() const { return name_; }
    // Renaming an open port closes it first.
    void SetName(const std::string& name);
    bool IsHook() const { return name_ == "DLL"; }
    void SetSendHook(SendHook hook) { hook_ = std::move(hook); }

    // Seconds a write may wait for the line to take the bytes (0: no limit).
    int TimeOut() const { return timeOut_; }
    void SetTimeOut(int seconds) { timeOut_ = seconds; }

    SerialSettings& Settings() { return settings_; }
    const SerialSettings& Settings() const { return settings_; }
    void ResetSettings() { settings_ = SerialSettings{}; }
    // One line describing the port and its settings, for the scale's activation log line.
    std::string SettingsText() const;

    // The device path the name stands for ("COM3" -> "/dev/ttyS2" with the default template);
    // empty for the hook port and for names that are neither COMn nor an absolute path.
    std::string DevicePath() const;
    // Process-wide template of COMn paths; "{n}" stands for n - 1. Default "/dev/ttyS{n}".
    static void SetComPathTemplate(const std::string& pattern);
    static std::string ComPathTemplate();

    void Open();
    void Close();
    bool IsOpen() const { return IsHook() ? hookOpen_ : fd_ >= 0; }

    void Write(const std::string& bytes);
    // Drops every byte received and not yet read.
    void DiscardInput();
    // Bytes received and not yet read.
    int BytesAvailable() const;
    // Reads for up to timeoutMs. Without terminator: the bytes of one burst (the read ends when the line
    // has been quiet for a short gap after data, or at the time-out); no byte at all is a time-out.
    // With a terminator: the bytes before it (the terminator is consumed, later bytes stay for the next
    // read); no terminator in time is a time-out. A time-out or a line failure raises DeviceError.
    std::string Read(int timeoutMs, const std::string& terminator = {});

private:
    void RequireOpen() const;
    // Waits up to ms for input and appends what arrived to pending_; false when nothing came.
    bool Fill(int ms);

    std::string name_ = "COM1";
    SendHook hook_;
    int timeOut_ = 1;
    SerialSettings settings_;
    int fd_ = -1;
    bool hookOpen_ = false;
    std::string pending_;
};

}  // namespace sc

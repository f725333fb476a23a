#pragma once

#include <string>
#include <string_view>

namespace sc {

// The two text forms of control bytes shared by the terminal server, the terminal window, the sales
// flow and the scales. Bytes travel in std::string, as on the terminals' wire.
//
// Settings form (terminators in the settings): "#" + decimal value per byte, joined by commas,
// optionally followed by " | " and a label: "#13,#10 | CR+LF".
//
// Log form (terminal log lines and the sales flow's key tests): printable bytes 32..126 as they are,
// the common control bytes by name ("[CR]", "[ESC]"...), every other byte as "[" + decimal + "]".

// "#13,#10 | CR+LF" -> CR LF. Everything from the first " | " on is a label; blanks at both ends are
// trimmed; each comma-separated piece that is "#" + an integer gives that integer's low 8 bits, any
// other piece stands for its own characters (so "#13, #10" is CR then the four characters " #10").
std::string SettingsFormToBytes(std::string_view text);

// CR LF -> "#13,#10"; no bytes give an empty text.
std::string BytesToSettingsForm(std::string_view bytes);

// STX "12" ETX -> "[STX]12[ETX]".
std::string BytesToLogForm(std::string_view bytes);

}  // namespace sc

// The program's fixed texts as the tests expect them, one copy for the unit
// and the end-to-end tests. Rows are code page 437 bytes, as written to
// standard output.
#pragma once

#include <string>
#include <vector>

namespace dialfrag::test {

// The example MODEM.INI with CR LF line ends (the one the configuration
// notice shows).
inline const std::string example_settings = "1\r\nNO\r\nATZ\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n";

// The first row of the banner.
inline const std::string title_row = "dialfrag(modem deathmatch driver)alpha v1a.";

// The status bar for the example settings.
inline const std::string status_bar = "  dialfrag alpha v1a  [client]   ATZ  57600  COMPORT 1  ZYXEL 14.4 FAX/MODEM";

inline const std::string answer_prompt = "PRESS ENTER TO ANSWER THE PHONE(esc QUITS).";
inline const std::string connection_row = "CONNECTION ALMOST COMPLETE, QUITING.";

// The option summary below the banner.
inline const std::vector<std::string> usage_rows = {
    "dialfrag syntax: dialfrag -<option>",
    "",
    " -d  \xF9 (dial, establish connection & enter quake chat)",
    " -a  : (answer, establish connection & enter quake chat)",
    " -qc \xFA (go straight to quake chat without dialing or answering)",
    " -dq \xFA (dial, establish connection & quit with dtr up)",
    " -aq \xFA (answer, establish connection & quit with dtr up)",
    " -c  : (configure your modem settings for use with dialfrag)",
    " -t  \xF9 (enter terminal mode & do everything yourself)",
    "",
};

inline const std::vector<std::string> chat_notice = {
    "sorry, but quake chat is not fully finished yet, please",
    "wait until the next version. thanks!",
    "",
};

inline const std::vector<std::string> terminal_notice = {
    "sorry, but the terminal mode is not fully finished yet, please",
    "wait until the next version. thanks!",
    "",
};

inline const std::vector<std::string> config_notice = {
    "sorry, but the configuration mode is not fully finished yet, please",
    "wait until the next version. for now, use the dos editor and edit",
    "the file modem.ini in the directory that you unzipped dialfrag into.",
    "the format to modem.ini is as follows:",
    "",
    "line1: comport (values are: 1-4)",
    "line2: modem sound off/on (off=yes,on=no)",
    "line3: modem init string",
    "line4: modem hangup string",
    "line5: modem type",
    "line6: modem baud rate",
    "",
    "Example:",
    "",
    "1",
    "NO",
    "ATZ",
    "ATH0++",
    "ZYXEL 14.4 FAX/MODEM",
    "57600",
    "",
};

}  // namespace dialfrag::test

// The user interface's log writer.
//
// WriteLog(level, tag, format, ...) appends one line
//   "<time> <exe>[<pid>:<tid>] <<level>> <tag> <message>\n"
// to <documents>/<exe base name>/ToolVostrelLog/ToolVostrelLogFile_<stamp>.log,
// the file being named by the time of the run's first line.  Levels 0-4 read
// "DEUBG", "INFO", "WARNING", "ERROR", "FATAL".
//
// The format must be a literal (the compiler checks the arguments against
// it); text from outside goes in as an argument ("%s"), never as the format.
// The format's percent escapes ("%3A", "%20", ... "%25") are decoded before
// formatting, but only when decoding leaves the conversions the compiler
// checked unchanged; otherwise the format is used as written.  Arguments are
// never decoded.
//
// Any thread may call it: lines are written whole under one lock, so they
// never interleave.  Failures (a format or message of 1024 characters or
// more, a folder or file that cannot be made) lose the line silently.
#pragma once

#include <cstddef>
#include <string>

void WriteLog(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Decodes the log escapes of `text` in place, in their fixed order, each
// escape replaced everywhere before the next is looked for.  False for null.
bool DecodeLogFormat(char* text);

// Writes `source` with every `find` replaced by `replacement` (scanning from
// the left, resuming after each replacement) into `destination`, which may be
// `source` itself.  False, with `destination` unchanged, when the result
// would not fit `capacity` bytes.
bool ReplaceAll(char* destination, size_t capacity, const char* source, const char* find,
                const char* replacement);

// Appends `line` to the run's log file, fixing its path at the first call.
void WriteLogFile(const char* line);

// Local time "%d-%02d-%02d %02d:%02d:%02d.%03d".
void FormatLogTime(char* buffer, size_t capacity);

// The executable's file name without folder and extension; returns 1.
int GetExeBaseName(char* buffer, size_t capacity);

// The run's log file (empty until the first line is written).
std::string GetLogFilePath();

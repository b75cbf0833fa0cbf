// The process-wide install log: one line per installation event, appended to a plain text
// file that is opened, written and closed for every line (complete on disk at any moment).
#ifndef ZEB_INSTALLER_INSTALLLOG_HPP
#define ZEB_INSTALLER_INSTALLLOG_HPP

// Level words of a log line.
extern const char* const FATAL;   // "Fatal"
extern const char* const START;   // "Start"
extern const char* const SUCCESS; // "Success"
extern const char* const WARN;    // "Warning"
extern const char* const INFO;    // "Info"

class InstallLog {
public:
    // Activates the log at path unless a log is already active or the file cannot be
    // opened for appending; appends an empty line to mark the start of a run.
    explicit InstallLog(const char* path);
    // Ends logging, whichever object is destroyed, until a new log is activated.
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    int isValid() const { return valid_; }
    // Appends "[component] level " and the formatted message as one line (at most 1023
    // characters). Does nothing when no log is active or the file cannot be opened.
    void logMessage(const char* level, const char* component, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // An Info line "Log starts <local time>".
    void logTime(const char* component);

private:
    static char* _logFile;
    int valid_;
};

#endif

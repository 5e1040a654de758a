#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>

class QProcess;
class QTimer;

namespace kv {

class exif_response;

// Owns the metadata tool's child process in its stay-open mode and is the only code that talks
// to it. Lives on the bridge's worker thread; reached through queued invocations by name.
class exiftool_worker : public QObject {
    Q_OBJECT

public:
    // One queued command: its response (held once by the worker until it is answered or failed)
    // and its argument lines in UTF-8, each ended by a line feed, without the execute line.
    struct task {
        exif_response* response;
        QByteArray data;
    };

    exiftool_worker();
    ~exiftool_worker() override;

    bool write(const QString& text);

    static QByteArray execute_marker(int id);
    // "{ready<id>}": it ends a command only at the start of a line and followed by a line end.
    // A command that wants its errors has it on the error stream too, behind "{start<id>}".
    static QByteArray ready_marker(int id);
    static QByteArray start_marker(int id);
    // Position of the ready marker in buffer at or behind from, or -1 while it is not (yet)
    // complete there. *end receives the position behind the marker's line end.
    static int find_ready_marker(const QByteArray& buffer, const QByteArray& marker, int* end,
                                 int from = 0);

    // The tool to run: the test override, else "exiftool" in the program's folder, else on PATH.
    static QString program_path();

    QProcess* process;
    int restart_open_mode;
    std::atomic<bool> verbose_enabled{false};
    std::atomic<bool> ping_enabled{false};
    QList<task> queue;
    bool busy = false;
    QByteArray expected_marker;
    QByteArray output_buffer;
    // Where the next search for the ready marker in output_buffer starts: a large answer is
    // searched once, not again at each read.
    int output_searched = 0;
    // The error stream while a command that wants its errors is in flight.
    QByteArray error_buffer;
    // The error stream's last line until it is whole.
    QByteArray log_buffer;
    // The error stream is within a command that takes its errors with its answer: its lines
    // are that command's caller's to judge and log.
    bool in_answered_errors = false;

private slots:
    bool send_restart();
    void read_output();
    void execute_task();

public slots:
    bool start();
    bool shutdown();
    void add_task(exif_response* response, QByteArray data);
    void verbose(bool value = true);
    void do_ping(bool value = true);
    // The program is stopping: a command not answered within ms from now fails, the tool in
    // hand is ended then, and no tool is started after that (exiftool::stop_within).
    void hurry(int ms);

private:
    // ms, or what is left of it before a stop (at least 1).
    int before_stop(int ms) const;
    // Milliseconds that a command sent now may take: its answer time, or less before a stop.
    int command_time_ms(const exif_response& command) const;
    // Milliseconds that the tool's start may take, bounded apart from a command's answer time:
    // its own bound, or less before a stop.
    int start_time_ms() const;
    bool past_stop() const;
    void stderr_logger();
    // Notes a line of the tool's error stream that says it ran out of memory.
    void note_out_of_memory(const QByteArray& line);
    void process_ended();
    void command_timed_out();
    bool start_process(QIODevice::OpenMode mode, int wait_ms, const char* caller);
    // Completes the command in flight once its answer (and its errors, when it wants them) is
    // whole.
    void complete_if_answered();
    void complete_first_task(int marker_position, int marker_end);
    // Fails every queued command; tool_ended marks them as failed by the tool's own end.
    void fail_tasks(bool tool_ended = false);
    void settle_ended_process();
    // Ends a tool that has answered commands before a command that ran out of memory on such a
    // tool, so that it runs on a fresh one.
    void fresh_tool_for(const task& next);
    // Ends the tool: the queued commands fail, those kept aside wait for a new tool.
    void end_tool_keeping(const QList<task>& kept);

    QTimer* watchdog;
    bool ending = false;
    // The address space the running tool may map, and whether it said it ran out of it.
    std::uint64_t address_space = 0;
    bool out_of_memory = false;
    // Commands the running tool has answered: what they left it holding counts against its cap.
    int answered = 0;
    // The hashes of commands that ran out of memory on a tool that had answered others: tried
    // again, they get a fresh tool.
    QSet<uint> want_fresh_tool;
    // Steady-clock nanoseconds by which the program stops (hurry); 0 without a stop.
    std::int64_t stop_deadline = 0;
};

}  // namespace kv

#include "kv/exif/exiftool_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool_arguments.h"
#include "kv/exif/exiftool_config.h"
#include "kv/foundation/timer.h"

namespace kv {

namespace {

// Linux: the tool must not outlive the program, not even a killed one. Qt 5 runs
// setupChildProcess in the child between fork and exec, so the child asks the kernel for SIGKILL
// when the thread that started it ends (PR_SET_PDEATHSIG). That thread is the bridge's worker
// thread, which lives until the bridge shuts down, and a killed program takes it along. Only
// async-signal-safe calls are made here. The death signal survives the exec of the tool, as does
// the cap on its address space: what the tool makes of a file's metadata is not bounded by its
// bytes (a value for each of thousands of entries that point at one value, hundreds of bytes for
// each XMP property), so the system holds it to the memory a load is held to.
class tool_process : public QProcess {
public:
    explicit tool_process(QObject* parent) : QProcess(parent) {}

    // The address space the next start maps at most.
    void cap_address_space(std::uint64_t bytes) { address_space = rlim_t(bytes); }

protected:
    void setupChildProcess() override {
        // A process group of its own: Ctrl+C in a terminal signals the whole foreground group,
        // and the tool must live on to finish the write in hand while the program stops.
        setpgid(0, 0);
        // A soft CPU-time limit is the program's word to stop the job after the file in hand;
        // the tool's own CPU passing it (counted apart from the program's) must not end it in
        // the middle of that file's tag write. The hard limit still ends it. Kept across exec.
        signal(SIGXCPU, SIG_IGN);
        rlimit cap{};
        if (getrlimit(RLIMIT_AS, &cap) == 0 && address_space < cap.rlim_cur) {
            cap.rlim_cur = address_space;
            setrlimit(RLIMIT_AS, &cap);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program died before the request took effect: nobody would end the tool.
        if (getppid() != parent_pid) _exit(127);
    }

private:
    const pid_t parent_pid = getpid();
    rlim_t address_space = RLIM_INFINITY;
};

const char close_request[] = "-stay_open\n0\n";

}  // namespace

QString exiftool_worker::program_path() {
    const QString overridden = exiftool_config::program_override();
    if (!overridden.isEmpty()) return overridden;
    // Linux: the tool is "exiftool", beside the program or else on PATH.
    QString local = QStringLiteral("exiftool");
    if (QCoreApplication::instance()) {
        local = QCoreApplication::applicationDirPath() + QDir::separator() + local;
        if (QFileInfo(local).isExecutable()) return local;
    }
    const QString found = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    return found.isEmpty() ? local : found;
}

exiftool_worker::exiftool_worker()
    : process(new tool_process(this)),
      restart_open_mode(QIODevice::ReadWrite),
      watchdog(new QTimer(this)) {
    process->setReadChannel(QProcess::StandardOutput);
    connect(process, &QProcess::readyReadStandardOutput, this, &exiftool_worker::read_output);

    const QString program = program_path();
    if (!QFileInfo::exists(program)) {
        qCritical("exiftool: Executable '%s' does not exist...", program.toUtf8().constData());
    }
    const QStringList arguments = {
        QStringLiteral("-stay_open"),
        QStringLiteral("1"),
        QStringLiteral("-@"),
        QStringLiteral("-"),
        QStringLiteral("-common_args"),
        QStringLiteral("-charset"),
        QStringLiteral("filename=utf8"),
        QStringLiteral("-args"),
        QStringLiteral("-sort"),
        QStringLiteral("-fast"),
        QStringLiteral("-userParam"),
        QStringLiteral("processOwner=%1").arg(QCoreApplication::applicationName()),
    };
    process->setProgram(program);
    process->setArguments(arguments);
    connect(process, &QProcess::readyReadStandardError, this, &exiftool_worker::stderr_logger);
    // A tool that ends, crashes or is killed fails the commands it owes; the next command
    // starts it again.
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &exiftool_worker::process_ended);

    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, this, &exiftool_worker::command_timed_out);
}

exiftool_worker::~exiftool_worker() {
    shutdown();
    fail_tasks();
}

QByteArray exiftool_worker::execute_marker(int id) {
    return QStringLiteral("\n-execute%1\n").arg(id).toUtf8();
}

QByteArray exiftool_worker::ready_marker(int id) {
    return QStringLiteral("{ready%1}").arg(id).toUtf8();
}

QByteArray exiftool_worker::start_marker(int id) {
    return QStringLiteral("{start%1}").arg(id).toUtf8();
}

int exiftool_worker::find_ready_marker(const QByteArray& buffer, const QByteArray& marker, int* end,
                                       int from) {
    for (int at = buffer.indexOf(marker, from); at >= 0; at = buffer.indexOf(marker, at + 1)) {
        if (at > 0 && buffer[at - 1] != '\n') continue;
        int behind = at + marker.size();
        if (behind < buffer.size() && buffer[behind] == '\r') ++behind;
        if (behind >= buffer.size()) return -1;  // its line end has not arrived yet
        if (buffer[behind] != '\n') continue;
        *end = behind + 1;
        return at;
    }
    return -1;
}

void exiftool_worker::add_task(exif_response* response, QByteArray data) {
    if (!busy) settle_ended_process();
    response->queued = true;
    queue.append({response, data});
    execute_task();
}

void exiftool_worker::execute_task() {
    while (!busy && !queue.isEmpty()) {
        if (queue.first().data.contains('\0')) {
            const task refused = queue.takeFirst();
            qWarning("%s: Refusing command %d: it holds a NUL byte.", Q_FUNC_INFO,
                     refused.response->id);
            refused.response->fail();
            refused.response->release();
            continue;
        }
        fresh_tool_for(queue.first());
        if (past_stop() ||
            (process->state() != QProcess::Running &&
             (ending || !start_process(QIODevice::ReadWrite, start_time_ms(), Q_FUNC_INFO)))) {
            fail_tasks();
            return;
        }
        busy = true;
        const task& first = queue.first();
        const int id = first.response->id;
        expected_marker = ready_marker(id);
        // Output can only belong to the command in flight: stray bytes must not become the
        // beginning of another file's answer.
        if (!output_buffer.isEmpty()) {
            qWarning("%s: Dropping %d bytes of output that no command asked for.", Q_FUNC_INFO,
                     output_buffer.size());
            output_buffer.clear();
            output_searched = 0;
        }
        QByteArray command = first.data;
        // The tool prints the one marker on its error stream as it reads the command, the
        // other once it has run it: what comes between them is this command's.
        if (first.response->with_errors)
            command =
                "-echo2\n" + start_marker(id) + "\n" + command + "\n-echo4\n" + expected_marker;
        watchdog->start(command_time_ms(*first.response));
        first.response->sent_ns = steady_now();
        if (!write(QString::fromUtf8(command + execute_marker(id)))) {
            // The tool cannot take commands: end it so that the next command starts it anew.
            process->kill();
            process->waitForFinished(1000);
            fail_tasks();
        }
    }
}

bool exiftool_worker::write(const QString& text) {
    if (process->state() != QProcess::Running) {
        qWarning("%s: Not writing: Process is not running.", Q_FUNC_INFO);
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    const qint64 total = bytes.size();
    if (verbose_enabled) qDebug("%s: Writing '%s' to process.", Q_FUNC_INFO, bytes.constData());
    qint64 written = 0;
    int attempts = 0;
    do {
        const qint64 n = process->write(bytes.constData() + written, total - written);
        if (n == -1) {
            qWarning("%s: Failed to write to process: %s (%d).", Q_FUNC_INFO,
                     process->errorString().toUtf8().constData(), int(process->error()));
        } else {
            written += n;
        }
        ++attempts;
    } while (written < total && attempts <= 10);
    if (written != total) {
        qCritical("%s: Couldn't write all data. Wrote %d/%d bytes after %d attempts.", Q_FUNC_INFO,
                  int(written), int(total), attempts);
    }
    return written == total;
}

void exiftool_worker::read_output() {
    if (process->bytesAvailable() == 0) return;
    output_buffer.append(process->readAll());
    complete_if_answered();
}

void exiftool_worker::complete_if_answered() {
    if (!busy) return;
    int end = 0;
    const int at = find_ready_marker(output_buffer, expected_marker, &end, output_searched);
    if (at < 0) {
        // A marker cut off at the end, or waiting for its line end, is found from its start.
        output_searched = std::max(0, output_buffer.size() - expected_marker.size() - 2);
        return;
    }
    exif_response* response = queue.first().response;
    if (response->with_errors) {
        // The tool writes its error stream before its answer, but the two pipes are read apart.
        int errors_end = 0;
        const int errors_at = find_ready_marker(error_buffer, expected_marker, &errors_end);
        if (errors_at < 0) return;
        // What came before the start is an earlier command's.
        const QByteArray before = error_buffer.left(errors_at);
        int start_end = 0;
        const int start = find_ready_marker(before, start_marker(response->id), &start_end);
        response->errors = start < 0 ? before : before.mid(start_end);
        error_buffer.remove(0, errors_end);
    }
    complete_first_task(at, end);
}

void exiftool_worker::complete_first_task(int marker_position, int marker_end) {
    watchdog->stop();
    const task first = queue.takeFirst();
    first.response->output = output_buffer.left(marker_position);
    first.response->answered_ns = steady_now();
    first.response->emit_ready();
    first.response->release();
    ++answered;
    output_buffer.remove(0, marker_end);
    output_searched = 0;
    busy = false;
    execute_task();
}

void exiftool_worker::stderr_logger() {
    const QByteArray text = process->readAllStandardError();
    if (text.isEmpty()) return;
    if (busy && queue.first().response->with_errors) error_buffer.append(text);
    // Logged a line at a time, each without its line break and escaped, the markers left out
    // (the tool may write one in two pieces).
    log_buffer.append(text);
    static const QRegularExpression marker(QStringLiteral("^\\{(start|ready)\\d+\\}$"));
    for (int end = log_buffer.indexOf('\n'); end >= 0; end = log_buffer.indexOf('\n')) {
        QByteArray line = log_buffer.left(end);
        log_buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        note_out_of_memory(line);
        const QRegularExpressionMatch is_marker = marker.match(QString::fromUtf8(line));
        if (is_marker.hasMatch()) {
            in_answered_errors = is_marker.captured(1) == QLatin1String("start");
            continue;
        }
        if (!in_answered_errors && !line.isEmpty())
            qDebug("exiftool cerr: '%s'", detail::shown(QString::fromUtf8(line)).constData());
    }
    if (log_buffer.size() > 65536) {
        qDebug("exiftool cerr: '%s'", detail::shown(QString::fromUtf8(log_buffer)).constData());
        log_buffer.clear();
    }
    complete_if_answered();
}

void exiftool_worker::note_out_of_memory(const QByteArray& line) {
    // Perl's words, alone on their line, as it ends for want of memory.
    if (line.startsWith("Out of memory")) out_of_memory = true;
}

void exiftool_worker::process_ended() {
    const bool expected = ending;
    // What the tool wrote before it ended may still complete the command in flight; nothing
    // further is sent to it.
    ending = true;
    stderr_logger();
    note_out_of_memory(log_buffer);
    read_output();
    const bool ran_out = out_of_memory && busy && !queue.isEmpty() && !expected;
    if (!ran_out) {
        if (!queue.isEmpty() && !expected)
            qWarning("%s: exiftool ended (exit code %d, status %d); failing %d command(s).",
                     Q_FUNC_INFO, process->exitCode(), int(process->exitStatus()), queue.size());
        fail_tasks(!expected);
        ending = expected;
        return;
    }
    // The command in flight took the tool past its cap: it fails alone, and those queued behind
    // it go to a new tool as after a time-out, their retry kept. On a fresh tool it is not tried
    // again; on one that had answered others, what they left it holding may be what it lacked:
    // it fails as by the tool's end, and tried again gets a fresh tool.
    exif_response* response = queue.first().response;
    response->memory_cap = address_space;
    if (answered == 0) {
        response->out_of_memory = true;
        qWarning("%s: exiftool ran out of memory (it may map %llu MB) on command %d.", Q_FUNC_INFO,
                 static_cast<unsigned long long>(address_space >> 20), response->id);
    } else {
        if (want_fresh_tool.size() >= 64) want_fresh_tool.clear();
        want_fresh_tool.insert(qHash(queue.first().data));
        qWarning(
            "%s: exiftool ran out of memory on command %d after %d others; tried again, it gets "
            "a fresh tool.",
            Q_FUNC_INFO, response->id, answered);
    }
    QList<task> behind = queue.mid(1);
    queue.erase(queue.begin() + 1, queue.end());
    fail_tasks(answered != 0);
    queue = behind;
    ending = false;
    // Started once the process object has settled its end.
    QMetaObject::invokeMethod(this, "execute_task", Qt::QueuedConnection);
}

void exiftool_worker::command_timed_out() {
    if (!busy) return;
    if (past_stop())
        qWarning("%s: No answer from exiftool to command %d before the stop: ending it.",
                 Q_FUNC_INFO, queue.first().response->id);
    else
        qWarning("%s: No answer from exiftool within %d ms to command %d: ending it.", Q_FUNC_INFO,
                 queue.first().response->answer_time_ms(), queue.first().response->id);
    // Only the command that hung fails, and is not tried again (its end is this worker's
    // doing); those behind it go to a new tool.
    QList<task> behind = queue.mid(1);
    queue.erase(queue.begin() + 1, queue.end());
    end_tool_keeping(behind);
    execute_task();
}

// A tool that has ended while idle, before the event loop took note of it, would take the next
// command down with it: look at the child first (without reaping it) and let the process
// object settle its end, so that the command goes to a new tool.
void exiftool_worker::settle_ended_process() {
    if (process->state() != QProcess::Running) return;
    siginfo_t info{};
    const int result =
        waitid(P_PID, id_t(process->processId()), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == 0) return;  // still running
    process->waitForFinished(1000);
}

void exiftool_worker::fresh_tool_for(const task& next) {
    // Taken off at its retry whether or not the tool must go: one started since is fresh.
    if (want_fresh_tool.isEmpty() || !want_fresh_tool.remove(qHash(next.data))) return;
    if (answered == 0 || process->state() != QProcess::Running) return;
    // The tool is idle: those waiting stay queued for the new one.
    QList<task> waiting;
    waiting.swap(queue);
    end_tool_keeping(waiting);
}

void exiftool_worker::end_tool_keeping(const QList<task>& kept) {
    ending = true;
    process->kill();
    process->waitForFinished(2000);
    ending = false;
    fail_tasks();
    queue = kept;
}

void exiftool_worker::fail_tasks(bool tool_ended) {
    watchdog->stop();
    busy = false;
    output_buffer.clear();
    output_searched = 0;
    if (in_answered_errors) {
        // No caller gets the errors of the command in flight: they are logged as any others.
        const int start = error_buffer.lastIndexOf("{start");
        const QByteArray unanswered =
            start < 0 ? error_buffer : error_buffer.mid(error_buffer.indexOf('\n', start) + 1);
        for (const QByteArray& line : unanswered.split('\n')) {
            const QString shown = QString::fromUtf8(line).trimmed();
            if (!shown.isEmpty()) qDebug("exiftool cerr: '%s'", detail::shown(shown).constData());
        }
        in_answered_errors = false;
    }
    error_buffer.clear();
    QList<task> pending;
    pending.swap(queue);
    for (const task& t : pending) {
        if (tool_ended && !t.response->out_of_memory) t.response->tool_ended = true;
        t.response->fail();
        t.response->release();
    }
}

bool exiftool_worker::start_process(QIODevice::OpenMode mode, int wait_ms, const char* caller) {
    output_buffer.clear();
    output_searched = 0;
    error_buffer.clear();
    log_buffer.clear();
    in_answered_errors = false;
    out_of_memory = false;
    answered = 0;
    address_space = exiftool_config::address_space();
    static_cast<tool_process*>(process)->cap_address_space(address_space);
    process->start(mode);
    const bool started = process->waitForStarted(wait_ms);
    if (!started) {
        qWarning("%s: Could not start exiftool: %s (%d).", caller,
                 process->errorString().toUtf8().constData(), int(process->error()));
    }
    return started;
}

bool exiftool_worker::start() {
    if (process->state() == QProcess::Running) return true;
    return start_process(QIODevice::ReadWrite, start_time_ms(), Q_FUNC_INFO);
}

bool exiftool_worker::send_restart() {
    ending = true;
    while (process->state() != QProcess::NotRunning) {
        write(QString::fromLatin1(close_request));
        if (!process->waitForFinished(500)) process->kill();
    }
    ending = false;
    qDebug("%s: Waiting for exiftool to start.", Q_FUNC_INFO);
    start_process(QIODevice::OpenMode(restart_open_mode), 5000, Q_FUNC_INFO);
    return process->state() == QProcess::Running;
}

void exiftool_worker::hurry(int ms) {
    const std::int64_t deadline = steady_now() + std::int64_t(ms) * 1000000;
    if (stop_deadline && stop_deadline <= deadline) return;
    stop_deadline = deadline;
    if (!busy) return;
    const int left_ms = watchdog->remainingTime();
    const int command_ms = command_time_ms(*queue.first().response);
    watchdog->start(left_ms < 0 ? command_ms : std::min(left_ms, command_ms));
}

int exiftool_worker::before_stop(int ms) const {
    if (!stop_deadline) return ms;
    const std::int64_t left_ms = (stop_deadline - steady_now()) / 1000000;
    return int(std::max<std::int64_t>(1, std::min<std::int64_t>(ms, left_ms)));
}

int exiftool_worker::command_time_ms(const exif_response& command) const {
    return before_stop(command.answer_time_ms());
}

int exiftool_worker::start_time_ms() const {
    // The process is made and its program executed, no more: on a busy machine that may wait
    // for its turn, however short an answer time is set.
    return before_stop(2000);
}

bool exiftool_worker::past_stop() const {
    return stop_deadline && steady_now() >= stop_deadline;
}

bool exiftool_worker::shutdown() {
    ending = true;
    // Once the program stops, a tool that does not end on the close request at once (one that
    // hangs, or is stopped) is killed.
    const int limit = stop_deadline ? 1 : busy ? 5 : 25;
    const int wait_ms = stop_deadline ? 500 : busy ? 1000 : 200;
    int k = 0;
    while (process->state() != QProcess::NotRunning && k < limit) {
        if (!write(QString::fromLatin1(close_request))) {
            qDebug("%s: Failed to write close command.", Q_FUNC_INFO);
        }
        if (process->waitForFinished(wait_ms)) {
            qDebug("%s: Process finished on iteration %d", Q_FUNC_INFO, k);
            continue;
        }
        if (k < limit - 1) {
            qDebug("%s: Sending termination signal to process.", Q_FUNC_INFO);
            process->terminate();
        } else {
            qDebug("%s: Sending kill signal to process.", Q_FUNC_INFO);
            process->kill();
            process->waitForFinished(wait_ms);
        }
        ++k;
    }
    qDebug("%s: Did %d iterations, state: %d", Q_FUNC_INFO, k, int(process->state()));
    ending = false;
    return process->state() == QProcess::NotRunning;
}

void exiftool_worker::verbose(bool value) {
    verbose_enabled = value;
}

void exiftool_worker::do_ping(bool value) {
    ping_enabled = value;
}

}  // namespace kv

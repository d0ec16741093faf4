// A deliberate data race between threads the way the program's own code makes
// them: a GLib thread (g_thread_new) against a main-loop callback, or a
// QThread against the thread that started it.  Both stacks pass through the
// uninstrumented library (g_thread_proxy and g_main_dispatch, QThread's
// start routine), which is what a library-wide "race:" suppression matches.
// Run under ThreadSanitizer it must be reported: the TSan suite's
// suppressions may hide what happens inside those libraries, never a race
// between the program's own frames.
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <glib.h>

namespace {

struct Job {
    long counter = 0;                // the raced field: no lock, no atomic
    std::atomic<bool> done{false};   // relaxed only: orders nothing
    GMainLoop* loop = nullptr;
};

__attribute__((noinline)) void bump_counter(Job* job)
{
    job->counter++;
}

gpointer worker_thread(gpointer data)
{
    Job* job = (Job*)data;
    bump_counter(job);
    job->done.store(true, std::memory_order_relaxed);
    return nullptr;
}

gboolean on_idle(gpointer data)
{
    Job* job = (Job*)data;
    bump_counter(job);
    if (!job->done.load(std::memory_order_relaxed))
        return G_SOURCE_CONTINUE;
    g_main_loop_quit(job->loop);
    return G_SOURCE_REMOVE;
}

int race_glib(void)
{
    Job job;
    GMainContext* ctx = g_main_context_new();
    job.loop = g_main_loop_new(ctx, FALSE);
    GThread* t = g_thread_new("race worker", worker_thread, &job);
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, on_idle, &job, nullptr);
    g_source_attach(idle, ctx);
    g_source_unref(idle);
    g_main_loop_run(job.loop);
    g_thread_join(t);
    g_main_loop_unref(job.loop);
    g_main_context_unref(ctx);
    return job.counter > 0 ? 0 : 1;
}

class Worker : public QThread {
public:
    explicit Worker(Job* job) : job_(job) {}
    void run() override { worker_thread(job_); }

private:
    Job* job_;
};

int race_qt(void)
{
    Job job;
    Worker w(&job);
    w.start();
    while (!job.done.load(std::memory_order_relaxed))
        bump_counter(&job);
    bump_counter(&job);
    w.wait();
    return job.counter > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "glib") == 0)
        return race_glib();
    if (argc == 2 && strcmp(argv[1], "qt") == 0)
        return race_qt();
    fprintf(stderr, "usage: %s glib|qt\n", argv[0]);
    return 2;
}

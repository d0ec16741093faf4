// boxlab.h: starting the emulated box from a C++ (GoogleTest) end-to-end test.
//
// Header-only, standard library and POSIX only (the emulator shares no code
// with the program).  It runs tests/box/boxctl and keeps what it printed:
//
//   vtbox::Box box;
//   ASSERT_TRUE(box.Start(dir, "vt-e2e-1", "vt-e2e-1a")) << box.Error();
//   ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));   // before any thread starts
//   ... box.Get("box_ip"), box.Get("ca"), box.Get("ftp.password") ...
//   box.Fault(R"({"json": [{"match": "rename_file", "action": "drop"}]})");
//   box.Stop();                                          // also in the destructor
//
// Start passes the test's own pid as --parent-pid, so a crashed test ends its
// box.  The source folder comes from VOSTREL_SOURCE_DIR (set by vt_test).
// Needs root (ip netns).  Not thread-safe; one object per box.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace vtbox {

// Moves the calling thread, and every thread it starts afterwards, into the
// named network namespace (/run/netns/<name>).  Call it from main() or a
// test's set-up while the process has no other threads.
inline bool EnterNetns(const std::string& name)
{
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

class Box {
public:
    Box() = default;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() { Stop(); }

    // Starts a box with its folder dir in namespace netns; the program's side
    // is appNetns (empty: the box's namespace).  Waits until every service
    // listens.  False with Error() on failure.
    bool Start(const std::string& dir, const std::string& netns, const std::string& appNetns = "",
               const std::string& configFile = "")
    {
        std::string cmd = Boxctl() + " start --dir " + Quote(dir) + " --netns " + Quote(netns) +
                          " --parent-pid " + std::to_string(getpid());
        if (!appNetns.empty())
            cmd += " --app-netns " + Quote(appNetns);
        if (!configFile.empty())
            cmd += " --config " + Quote(configFile);
        if (!Run(cmd, &json_))
            return false;
        dir_ = dir;
        appNetns_ = appNetns.empty() ? netns : appNetns;
        return true;
    }

    void Stop()
    {
        if (dir_.empty())
            return;
        std::string out;
        Run(Boxctl() + " stop --dir " + Quote(dir_), &out);
        dir_.clear();
    }

    // Replaces the fault plan (JSON text; "{}" clears it).
    bool Fault(const std::string& planJson)
    {
        std::string out;
        return Run(Boxctl() + " fault --dir " + Quote(dir_) + " --json " + Quote(planJson), &out);
    }

    // A box command (kill-ftp-sessions, ftp-sessions, rescan); its JSON answer.
    std::string Control(const std::string& command)
    {
        std::string out;
        Run(Boxctl() + " control --dir " + Quote(dir_) + " " + Quote(command), &out);
        return out;
    }

    // A text or number member of what boxctl printed, by a dotted path
    // ("box_ip", "ports.ftp", "ftp.password", "users.0.user_id").  Empty when
    // missing.  Good for the flat values boxctl prints, not a JSON parser.
    std::string Get(const std::string& path) const
    {
        size_t pos = 0;
        std::string rest = path;
        while (true) {
            size_t dot = rest.find('.');
            std::string key = rest.substr(0, dot);
            bool index = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
            pos = index ? Element(pos, std::stoul(key)) : Member(pos, key);
            if (pos == std::string::npos)
                return "";
            if (dot == std::string::npos)
                break;
            rest = rest.substr(dot + 1);
        }
        return Scalar(pos);
    }

    const std::string& Json() const { return json_; }
    const std::string& Error() const { return error_; }
    const std::string& AppNetns() const { return appNetns_; }
    const std::string& Dir() const { return dir_; }

private:
    static std::string Quote(const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    static std::string Boxctl()
    {
        const char* src = getenv("VOSTREL_SOURCE_DIR");
        return Quote(std::string(src ? src : ".") + "/tests/box/boxctl");
    }

    bool Run(const std::string& cmd, std::string* out)
    {
        out->clear();
        FILE* p = popen((cmd + " 2>&1").c_str(), "r");
        if (!p) {
            error_ = "cannot run " + cmd;
            return false;
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out->append(buf, n);
        int rc = pclose(p);
        if (rc != 0) {
            error_ = *out;
            return false;
        }
        return true;
    }

    size_t SkipSpace(size_t i) const
    {
        while (i < json_.size() && (json_[i] == ' ' || json_[i] == '\n' || json_[i] == '\t' ||
                                    json_[i] == '\r'))
            ++i;
        return i;
    }

    // End of the value that starts at i.
    size_t SkipValue(size_t i) const
    {
        i = SkipSpace(i);
        if (i >= json_.size())
            return i;
        if (json_[i] == '"') {
            for (++i; i < json_.size() && json_[i] != '"'; ++i)
                if (json_[i] == '\\')
                    ++i;
            return i + 1;
        }
        if (json_[i] == '{' || json_[i] == '[') {
            int depth = 0;
            for (; i < json_.size(); ++i) {
                char c = json_[i];
                if (c == '"')
                    i = SkipValue(i) - 1;
                else if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return i + 1;
            }
            return i;
        }
        while (i < json_.size() && json_[i] != ',' && json_[i] != '}' && json_[i] != ']')
            ++i;
        return i;
    }

    size_t Member(size_t obj, const std::string& key) const
    {
        size_t i = SkipSpace(obj);
        if (i >= json_.size() || json_[i] != '{')
            return std::string::npos;
        ++i;
        while (true) {
            i = SkipSpace(i);
            if (i >= json_.size() || json_[i] != '"')
                return std::string::npos;
            size_t end = SkipValue(i);
            std::string name = json_.substr(i + 1, end - i - 2);
            i = SkipSpace(end);
            if (i >= json_.size() || json_[i] != ':')
                return std::string::npos;
            if (name == key)
                return i + 1;
            i = SkipSpace(SkipValue(i + 1));
            if (i >= json_.size() || json_[i] != ',')
                return std::string::npos;
            ++i;
        }
    }

    size_t Element(size_t arr, size_t index) const
    {
        size_t i = SkipSpace(arr);
        if (i >= json_.size() || json_[i] != '[')
            return std::string::npos;
        ++i;
        if (json_[SkipSpace(i)] == ']')
            return std::string::npos;
        for (size_t k = 0;; ++k) {
            if (k == index)
                return i;
            i = SkipSpace(SkipValue(i));
            if (i >= json_.size() || json_[i] != ',')
                return std::string::npos;
            ++i;
        }
    }

    std::string Scalar(size_t i) const
    {
        i = SkipSpace(i);
        size_t end = SkipValue(i);
        if (i < json_.size() && json_[i] == '"') {
            std::string s;
            for (size_t k = i + 1; k + 1 < end; ++k) {
                if (json_[k] == '\\' && k + 2 < end) {
                    ++k;
                    s += json_[k] == 'n' ? '\n' : json_[k];
                } else {
                    s += json_[k];
                }
            }
            return s;
        }
        return json_.substr(i, end - i);
    }

    std::string json_, error_, dir_, appNetns_;
};

} // namespace vtbox

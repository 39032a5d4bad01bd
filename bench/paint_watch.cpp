// Starts a window program under the current X display and watches the
// screen's pixels: the time from start to the first frame whose content
// looks like the settled page's, then the resident memory of the program and every
// process it started once idle. Only pixels count, nothing the page reports.
//   paint_watch capture REF SETTLE_MS -- PROGRAM ARGS...
//       writes the screen SETTLE_MS after the start into REF
//   paint_watch time REF TIMEOUT_MS IDLE_MS -- PROGRAM ARGS...
//       prints "painted_ms N" and "rss_kib N"
// The program runs in a process group of its own, ended with SIGTERM.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Grabs the whole root window in one request: into shared memory when the
// server offers it (no copy through the socket), else by XGetImage. Pixels
// are read straight from the image's rows; XGetPixel, a call per pixel, took
// most of the time between two grabs.
class ScreenGrabber {
 public:
  explicit ScreenGrabber(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    XWindowAttributes a;
    XGetWindowAttributes(d, root_, &a);
    width_ = a.width;
    height_ = a.height;
    if (XShmQueryExtension(d)) {
      shared_ = XShmCreateImage(d, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr, &shm_,
                                static_cast<unsigned>(width_), static_cast<unsigned>(height_));
      if (shared_ != nullptr) {
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shared_->bytes_per_line) * height_, IPC_CREAT | 0600);
        shm_.shmaddr = shared_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        const bool mapped = shm_.shmid >= 0 && shm_.shmaddr != reinterpret_cast<char*>(-1);
        if (!mapped || !XShmAttach(d, &shm_)) {
          if (mapped) shmdt(shm_.shmaddr);
          XDestroyImage(shared_);
          shared_ = nullptr;
        } else {
          XSync(d, False);
        }
        // Marked for removal at once: it goes when both sides have let go.
        if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
      }
    }
  }
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;
  ~ScreenGrabber() {
    if (shared_ != nullptr) {
      XShmDetach(d_, &shm_);
      XDestroyImage(shared_);
      shmdt(shm_.shmaddr);
    }
  }

  // Pixels (0xRRGGBB) of the whole root window.
  std::vector<unsigned> grab() {
    XImage* img = shared_;
    if (img == nullptr || !XShmGetImage(d_, root_, img, 0, 0, AllPlanes)) {
      img = XGetImage(d_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    }
    std::vector<unsigned> px(static_cast<size_t>(width_) * height_);
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == (kLittleEndian ? LSBFirst : MSBFirst);
    for (int y = 0; y < height_; ++y) {
      unsigned* out = px.data() + static_cast<size_t>(y) * width_;
      if (direct) {
        std::memcpy(out, img->data + static_cast<size_t>(y) * img->bytes_per_line, static_cast<size_t>(width_) * 4);
        for (int x = 0; x < width_; ++x) out[x] &= 0xFFFFFF;
      } else {
        for (int x = 0; x < width_; ++x) out[x] = XGetPixel(img, x, y) & 0xFFFFFF;
      }
    }
    if (img != shared_) XDestroyImage(img);
    return px;
  }

 private:
  static constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  Display* d_;
  Window root_;
  int width_ = 0;
  int height_ = 0;
  XImage* shared_ = nullptr;
  XShmSegmentInfo shm_{};
};

// Whether two pixels look alike: each channel within a tolerance that
// forgives anti-aliasing and the page's slow animations.
bool alike(unsigned a, unsigned b) {
  for (int s = 0; s < 24; s += 8) {
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 40) return false;
  }
  return true;
}

// The pixels that carry the settled page's content: those that differ from
// the screen before the start and from the page's background (the
// reference's most common colour). A light page is mostly background, so an
// empty window of about that colour already matches nearly the whole
// screen; only these pixels tell the drawn page from it.
std::vector<size_t> content_of(const std::vector<unsigned>& reference, const std::vector<unsigned>& before) {
  std::unordered_map<unsigned, size_t> counts;
  for (size_t i = 0; i < reference.size(); ++i) {
    if (i < before.size() && !alike(reference[i], before[i])) ++counts[reference[i]];
  }
  unsigned background = 0;
  size_t most = 0;
  for (const auto& [colour, n] : counts) {
    if (n > most) most = n, background = colour;
  }
  std::vector<size_t> content;
  for (size_t i = 0; i < reference.size(); ++i) {
    if (i < before.size() && !alike(reference[i], before[i]) && !alike(reference[i], background)) content.push_back(i);
  }
  return content;
}

// Share of the content pixels that look like the reference.
double likeness(const std::vector<unsigned>& px, const std::vector<unsigned>& reference,
                const std::vector<size_t>& content) {
  if (px.size() != reference.size() || content.empty()) return 0;
  size_t same = 0;
  for (size_t i : content) same += alike(px[i], reference[i]);
  return static_cast<double>(same) / static_cast<double>(content.size());
}

pid_t start(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[0], argv);
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

void stop(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (i == 99) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Whatever else of the group is left (the engine's helper processes).
  kill(-pid, SIGKILL);
}

// The program and every process below it.
std::set<pid_t> tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      children.emplace(ppid, pid);
    }
    closedir(dir);
  }
  std::set<pid_t> all{root};
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto [b, e] = children.equal_range(p);
    for (auto it = b; it != e; ++it) {
      if (all.insert(it->second).second) todo.push_back(it->second);
    }
  }
  return all;
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: paint_watch capture REF SETTLE_MS -- PROGRAM...\n"
                       "       paint_watch time REF TIMEOUT_MS IDLE_MS -- PROGRAM...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return usage();
  std::string mode = argv[1];
  int dashes = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      dashes = i;
      break;
    }
  }
  if (dashes == 0 || dashes + 1 >= argc) return usage();
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "paint_watch: no display\n");
    return 1;
  }
  const std::string ref = argv[2];
  ScreenGrabber screen(d);

  if (mode == "capture" && dashes == 4) {
    pid_t pid = start(argv + dashes + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    std::vector<unsigned> px = screen.grab();
    stop(pid);
    std::ofstream(ref, std::ios::binary).write(reinterpret_cast<const char*>(px.data()), px.size() * sizeof(unsigned));
    return 0;
  }
  if (mode != "time" || dashes != 5) return usage();

  std::ifstream in(ref, std::ios::binary | std::ios::ate);
  std::vector<unsigned> reference(static_cast<size_t>(in.tellg()) / sizeof(unsigned));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size() * sizeof(unsigned)));
  const int timeout_ms = std::atoi(argv[3]);
  const int idle_ms = std::atoi(argv[4]);

  const std::vector<size_t> content = content_of(reference, screen.grab());
  auto t0 = Clock::now();
  pid_t pid = start(argv + dashes + 1);
  double painted_ms = -1;
  while (Clock::now() - t0 < std::chrono::milliseconds(timeout_ms)) {
    // The screen as it was when the grab was asked for.
    auto at = Clock::now();
    std::vector<unsigned> px = screen.grab();
    if (likeness(px, reference, content) >= 0.97) {
      painted_ms = std::chrono::duration<double, std::milli>(at - t0).count();
      break;
    }
    // A grab now costs the X server little, but grabs back to back kept it
    // from drawing the very window being watched: leave it most of the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  long rss = 0;
  if (painted_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
    for (pid_t p : tree(pid)) rss += rss_kib(p);
  }
  stop(pid);
  std::printf("painted_ms %.1f\nrss_kib %ld\n", painted_ms, rss);
  return painted_ms >= 0 ? 0 : 1;
}

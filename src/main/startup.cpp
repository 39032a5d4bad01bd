#include "main/startup.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "main/dispatch.hpp"
#include "shell/asset_table.hpp"
#include "shell/context.hpp"
#include "shell/plugins/registry.hpp"

namespace tessarine {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Host memory that large calls leave behind. glibc gives threads that
// allocate at the same time arenas of their own (up to eight per core) and
// keeps in each what was freed there, and after the first large block it
// frees it raises the size from which blocks are mapped apart to that
// block's: every later call's buffers then stayed in the arena of the worker
// that ran it, and ten 27.5 MB calls left the host ten times its size. A
// fixed threshold keeps every block of a megabyte or more mapped apart and
// given back when freed; two arenas bound what the small blocks keep.
constexpr int kMallocArenas = 2;
constexpr int kMallocMapThreshold = 1024 * 1024;

struct ContextJob {
  const shell::EmbeddedAssetTable* assets;
  std::optional<shell::AppContext> context;
  std::string error;
};

// The body of the context thread.
void* create_generated_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = shell::build_generated_context(*job->assets);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(kStartupFailureExit);
}

shell::AppContext build_context_on_own_thread(const shell::EmbeddedAssetTable& assets) {
  ContextJob job{&assets, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, create_generated_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  if (!job.context) fatal("failed to build the generated application context: " + job.error);
  return std::move(*job.context);
}

}  // namespace

int run_application(shell::FrontEnd& front) {
  // Before the pool's workers exist: an arena once made is never given up.
  mallopt(M_ARENA_MAX, kMallocArenas);
  mallopt(M_MMAP_THRESHOLD, kMallocMapThreshold);
  // The pool outlives the core; it is shut down (queued tasks run, workers
  // joined) while the core and its plugins still exist.
  shell::TaskPool pool;

  std::vector<std::unique_ptr<shell::Plugin>> plugins = shell::plugins::make_plugins();

  shell::CommandHandler handler = [&pool](std::string_view name, std::string args, shell::Respond respond) {
    return dispatch_command(name, std::move(args), std::move(respond), pool);
  };

  shell::AppContext context = build_context_on_own_thread(shell::embedded_assets());

  std::string origin;
  try {
    origin = front.prepare();
  } catch (const std::exception& e) {
    fatal(std::string("failed to run the application: ") + e.what());
  }
  shell::ShellCore core(context, origin, pool);
  for (auto& p : plugins) core.add_plugin(std::move(p));
  core.set_command_handler(std::move(handler), is_command);

  int code = 0;
  try {
    code = front.run(core);
  } catch (const std::exception& e) {
    fatal(std::string("failed to run the application: ") + e.what());
  }
  // A call still waiting on another program is answered "closing" and left
  // to finish on its own; nothing waits for it.
  core.close();
  pool.shutdown();
  if (code != 0) fatal("failed to run the application: the event loop failed");
  return 0;
}

}  // namespace tessarine

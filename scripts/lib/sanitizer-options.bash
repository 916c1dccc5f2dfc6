# Sanitizer run-time options for a sanitized build's programs (sourced by scripts/test-sanitized;
# source it too before running a sanitized test program by hand).
# The runtime is linked into each program, so the browsers and web-engine processes the tests start
# are not instrumented and ignore these variables.
sanitizer_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/sanitizers" && pwd)"
# detect_stack_use_after_return: a coroutine that outlives a frame it reads from is reported
# instead of reading whatever took the frame's place.
# fast_unwind_on_malloc=0: Qt's libraries keep no frame pointers, so a leak's stack would stop at
# Qt's first frame, and neither the reader nor a suppression could tell Qt's leaks from ours.
# GALLIUM_DRIVER=softpipe: Mesa's llvmpipe hands the unwind tables of the shaders it compiles to
# libgcc, whose next unwind allocates while it holds its own lock; with a full stack taken on
# every allocation, that unwind then waits for itself (seen in Qt Quick's render thread as soon
# as a window draws with OpenGL). softpipe draws the same without compiling anything.
export GALLIUM_DRIVER=softpipe
export ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_stack_use_after_return=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:halt_on_error=1:abort_on_error=0:suppressions=$sanitizer_dir/asan.supp${NIMBREL_ASAN_OPTIONS:+:$NIMBREL_ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sanitizer_dir/ubsan.supp"
export LSAN_OPTIONS="suppressions=$sanitizer_dir/lsan.supp:print_suppressions=0"
unset sanitizer_dir

// Linked into every program of the ASan+UBSan tree: where a file's checks are compiled
// recoverable (their reports plain calls), the runtimes still stop at the first report.
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
extern "C" const char *__asan_default_options()
{
    return "halt_on_error=1";
}

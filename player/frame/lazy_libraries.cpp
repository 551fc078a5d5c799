// The libraries that only some runs of the player need (libsndfile and libsoxr for sound
// files other than WAV, libxmp and FFTW for playing modules through the importer) are
// opened the first time one of their functions is called, not at every start: loading
// them and their own libraries (the codecs among them) was most of the start-up of a run
// that needs none of them. Each function below stands in for the library's own and
// calls it; vyxplay is linked so that these, and not the libraries, answer the calls.
#include <dlfcn.h>
#include <fftw3.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>
#include <xmp.h>

#include <cstdio>

namespace {

struct Library {
    const char* Name;
    void* Handle = nullptr;
};

Library Sndfile{"libsndfile.so.1"};
Library Soxr{"libsoxr.so.0"};
Library Xmp{"libxmp.so.4"};
Library Fftw{"libfftw3.so.3"};

// A library that is installed with the player but cannot be opened leaves nothing to go
// on with.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vyxplay: %s\n", what);
    std::fflush(stderr);
    _exit(1);
}

void* Resolve(Library& library, const char* name) {
    if (library.Handle == nullptr) {
        library.Handle = dlopen(library.Name, RTLD_LAZY | RTLD_LOCAL);
        if (library.Handle == nullptr) Fail(dlerror());
    }
    void* function = dlsym(library.Handle, name);
    if (function == nullptr) Fail(dlerror());
    return function;
}

}  // namespace

// The library's function, looked up once.
#define VYX_LAZY(library, name) \
    static const auto real = reinterpret_cast<decltype(&::name)>(Resolve(library, #name))

extern "C" {

SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* info, int closeDescriptor) {
    VYX_LAZY(Sndfile, sf_open_fd);
    return real(fd, mode, info, closeDescriptor);
}
int sf_command(SNDFILE* file, int command, void* data, int size) {
    VYX_LAZY(Sndfile, sf_command);
    return real(file, command, data, size);
}
int sf_format_check(const SF_INFO* info) {
    VYX_LAZY(Sndfile, sf_format_check);
    return real(info);
}
sf_count_t sf_write_short(SNDFILE* file, const short* samples, sf_count_t count) {
    VYX_LAZY(Sndfile, sf_write_short);
    return real(file, samples, count);
}
sf_count_t sf_write_float(SNDFILE* file, const float* samples, sf_count_t count) {
    VYX_LAZY(Sndfile, sf_write_float);
    return real(file, samples, count);
}
int sf_close(SNDFILE* file) {
    VYX_LAZY(Sndfile, sf_close);
    return real(file);
}
const char* sf_strerror(SNDFILE* file) {
    VYX_LAZY(Sndfile, sf_strerror);
    return real(file);
}
const char* sf_version_string(void) {
    VYX_LAZY(Sndfile, sf_version_string);
    return real();
}

char const* soxr_version(void) {
    VYX_LAZY(Soxr, soxr_version);
    return real();
}
soxr_t soxr_create(double inputRate, double outputRate, unsigned channels, soxr_error_t* error,
                   soxr_io_spec_t const* io, soxr_quality_spec_t const* quality,
                   soxr_runtime_spec_t const* runtime) {
    VYX_LAZY(Soxr, soxr_create);
    return real(inputRate, outputRate, channels, error, io, quality, runtime);
}
soxr_error_t soxr_process(soxr_t resampler, soxr_in_t in, size_t inLength, size_t* inDone,
                          soxr_out_t out, size_t outLength, size_t* outDone) {
    VYX_LAZY(Soxr, soxr_process);
    return real(resampler, in, inLength, inDone, out, outLength, outDone);
}
void soxr_delete(soxr_t resampler) {
    VYX_LAZY(Soxr, soxr_delete);
    real(resampler);
}
soxr_quality_spec_t soxr_quality_spec(unsigned long recipe, unsigned long flags) {
    VYX_LAZY(Soxr, soxr_quality_spec);
    return real(recipe, flags);
}
soxr_io_spec_t soxr_io_spec(soxr_datatype_t in, soxr_datatype_t out) {
    VYX_LAZY(Soxr, soxr_io_spec);
    return real(in, out);
}

xmp_context xmp_create_context(void) {
    VYX_LAZY(Xmp, xmp_create_context);
    return real();
}
void xmp_free_context(xmp_context context) {
    VYX_LAZY(Xmp, xmp_free_context);
    real(context);
}
int xmp_load_module(xmp_context context, const char* path) {
    VYX_LAZY(Xmp, xmp_load_module);
    return real(context, path);
}
int xmp_load_module_from_memory(xmp_context context, const void* bytes, long size) {
    VYX_LAZY(Xmp, xmp_load_module_from_memory);
    return real(context, bytes, size);
}
void xmp_release_module(xmp_context context) {
    VYX_LAZY(Xmp, xmp_release_module);
    real(context);
}
int xmp_start_player(xmp_context context, int rate, int format) {
    VYX_LAZY(Xmp, xmp_start_player);
    return real(context, rate, format);
}
int xmp_play_frame(xmp_context context) {
    VYX_LAZY(Xmp, xmp_play_frame);
    return real(context);
}
void xmp_get_frame_info(xmp_context context, struct xmp_frame_info* info) {
    VYX_LAZY(Xmp, xmp_get_frame_info);
    real(context, info);
}
void xmp_end_player(xmp_context context) {
    VYX_LAZY(Xmp, xmp_end_player);
    real(context);
}
void xmp_get_module_info(xmp_context context, struct xmp_module_info* info) {
    VYX_LAZY(Xmp, xmp_get_module_info);
    real(context, info);
}
int xmp_set_player(xmp_context context, int parameter, int value) {
    VYX_LAZY(Xmp, xmp_set_player);
    return real(context, parameter, value);
}

fftw_complex* fftw_alloc_complex(size_t n) {
    VYX_LAZY(Fftw, fftw_alloc_complex);
    return real(n);
}
double* fftw_alloc_real(size_t n) {
    VYX_LAZY(Fftw, fftw_alloc_real);
    return real(n);
}
void fftw_free(void* p) {
    VYX_LAZY(Fftw, fftw_free);
    real(p);
}
fftw_plan fftw_plan_dft_r2c_1d(int n, double* in, fftw_complex* out, unsigned flags) {
    VYX_LAZY(Fftw, fftw_plan_dft_r2c_1d);
    return real(n, in, out, flags);
}
void fftw_execute(const fftw_plan plan) {
    VYX_LAZY(Fftw, fftw_execute);
    real(plan);
}
void fftw_destroy_plan(fftw_plan plan) {
    VYX_LAZY(Fftw, fftw_destroy_plan);
    real(plan);
}

}  // extern "C"

// The reference method: JPEG 2000 coding and decoding in memory through OpenJPEG's library.
#include <cstring>
#include <openjpeg.h>

#include "evaluer.h"

namespace {

// A codestream held in memory, read or written through OpenJPEG's stream functions.
struct MemoryStream {
    // Not owned: it points at the caller's vector. position is the next byte to read or write, and
    // a skip or seek may leave it past the end.
    std::vector<unsigned char>* data;
    size_t position;
};

// Copies at most count bytes from position. At the end it returns (OPJ_SIZE_T)-1, which OpenJPEG
// takes as the end of the stream. E.g. 100 bytes, position 96, count 10: it copies 4 and leaves
// position at 100.
OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T count, void* user) {
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    size_t left = stream->data->size() - stream->position;
    if (left == 0) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    size_t n = count < left ? count : left;
    memcpy(buffer, stream->data->data() + stream->position, n);
    stream->position += n;
    return n;
}

// Grows the vector when a write goes past its end; resize fills any gap left by a skip or seek
// with zeros. Every write is completed in full, so count is returned.
OPJ_SIZE_T WriteMemory(void* buffer, OPJ_SIZE_T count, void* user) {
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    if (stream->position + count > stream->data->size()) {
        stream->data->resize(stream->position + count);
    }
    memcpy(stream->data->data() + stream->position, buffer, count);
    stream->position += count;
    return count;
}

// Moves position by count in either direction, with no upper bound. Only a move before the start
// fails, with -1.
OPJ_OFF_T SkipMemory(OPJ_OFF_T count, void* user) {
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    OPJ_OFF_T target = static_cast<OPJ_OFF_T>(stream->position) + count;
    if (target < 0) {
        return -1;
    }
    stream->position = static_cast<size_t>(target);
    return count;
}

OPJ_BOOL SeekMemory(OPJ_OFF_T position, void* user) {
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    if (position < 0) {
        return OPJ_FALSE;
    }
    stream->position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// Keeps only the first error, without its trailing newlines; later errors are dropped.
void KeepError(const char* text, void* user) {
    std::string* message = static_cast<std::string*>(user);
    if (message->empty()) {
        *message = text;
        while (!message->empty() && message->back() == '\n') {
            message->pop_back();
        }
    }
}

void Ignore(const char*, void*) {}

// The free function is nullptr because the MemoryStream belongs to the caller. The length is set
// only for reading, so the decoder knows where the codestream ends.
opj_stream_t* OpenStream(MemoryStream* memory, bool reading) {
    opj_stream_t* stream = opj_stream_default_create(reading ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(stream, memory, nullptr);
    if (reading) {
        opj_stream_set_user_data_length(stream, memory->data->size());
        opj_stream_set_read_function(stream, ReadMemory);
    } else {
        opj_stream_set_write_function(stream, WriteMemory);
    }
    opj_stream_set_skip_function(stream, SkipMemory);
    opj_stream_set_seek_function(stream, SeekMemory);
    return stream;
}

void SetHandlers(opj_codec_t* codec, std::string* error) {
    opj_set_error_handler(codec, KeepError, error);
    opj_set_warning_handler(codec, Ignore, nullptr);
    opj_set_info_handler(codec, Ignore, nullptr);
}

} // namespace

bool CodeJpeg2000(const Image& image, int levels, double bpp, std::vector<unsigned char>* stream,
                  std::string* message) {
    int channels = image.channels;
    // Room for at most 3 components; only the first channels entries are filled.
    opj_image_cmptparm_t parts[3];
    memset(parts, 0, sizeof parts);
    for (int c = 0; c < channels; c++) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = static_cast<OPJ_UINT32>(image.width);
        parts[c].h = static_cast<OPJ_UINT32>(image.height);
        parts[c].prec = 8;
        parts[c].sgnd = 0;
    }
    opj_image_t* picture = opj_image_create(static_cast<OPJ_UINT32>(channels), parts,
                                            channels == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (picture == nullptr) {
        *message = "JPEG 2000 : image impossible a creer";
        return false;
    }
    picture->x0 = picture->y0 = 0;
    picture->x1 = static_cast<OPJ_UINT32>(image.width);
    picture->y1 = static_cast<OPJ_UINT32>(image.height);
    size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Image samples are interleaved, with pixel i of channel c at i * channels + c. OpenJPEG wants
    // one plane per component.
    for (int c = 0; c < channels; c++) {
        OPJ_INT32* data = picture->comps[c].data;
        for (size_t i = 0; i < pixels; i++) {
            data[i] = image.samples[i * channels + c];
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // The allocator's target is a compression ratio against the 8 bits of every sample; it
    // counts the headers, so the whole codestream stays within the rate.
    double ratio = 8.0 * channels / bpp;
    // E.g. 3 channels at 0.5 bpp gives 8 * 3 / 0.5 = 48. With 3 channels, 24 bpp or more gives a
    // ratio of 1 or less, which is clamped to 1.
    parameters.tcp_rates[0] = static_cast<float>(ratio > 1 ? ratio : 1);
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 1;
    // numresolution counts resolutions, one more than decomposition levels: 5 levels gives 6.
    parameters.numresolution = levels + 1;
    parameters.tcp_mct = channels == 3 ? 1 : 0;

    std::string error;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    SetHandlers(codec, &error);
    // WriteMemory writes from position 0 and only ever grows the vector. Emptying it first keeps
    // bytes of an earlier content from trailing the new codestream.
    stream->clear();
    MemoryStream memory = {stream, 0};
    opj_stream_t* output = OpenStream(&memory, false);
    // Each step runs only after the previous one succeeded. The stream, codec and image are
    // destroyed whatever the outcome.
    bool ok = opj_setup_encoder(codec, &parameters, picture) &&
              opj_start_compress(codec, picture, output) && opj_encode(codec, output) &&
              opj_end_compress(codec, output);
    opj_stream_destroy(output);
    opj_destroy_codec(codec);
    opj_image_destroy(picture);
    if (!ok) {
        *message = "JPEG 2000 : le codage a echoue" + (error.empty() ? "" : " : " + error);
    }
    return ok;
}

bool DecodeJpeg2000(const std::vector<unsigned char>& stream, Image* image, std::string* message) {
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    std::string error;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    SetHandlers(codec, &error);
    // The copy is needed because MemoryStream holds a non-const vector pointer. Reading, skipping
    // and seeking only move position.
    std::vector<unsigned char> copy = stream;
    MemoryStream memory = {&copy, 0};
    opj_stream_t* input = OpenStream(&memory, true);
    opj_image_t* picture = nullptr;
    bool ok = opj_setup_decoder(codec, &parameters) && opj_read_header(input, codec, &picture) &&
              opj_decode(codec, input, picture) && opj_end_decompress(codec, input);
    // Only 1 or 3 components are accepted, the counts CodeJpeg2000 makes.
    if (ok && (picture->numcomps != 1 && picture->numcomps != 3)) {
        ok = false;
        error = "nombre de composantes inattendu";
    }
    if (ok) {
        image->channels = static_cast<int>(picture->numcomps);
        // The first component gives the size, and the loop reads that many pixels from each
        // component.
        image->width = picture->comps[0].w;
        image->height = picture->comps[0].h;
        size_t pixels = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
        image->samples.assign(pixels * image->channels, 0);
        for (int c = 0; c < image->channels; c++) {
            const OPJ_INT32* data = picture->comps[c].data;
            for (size_t i = 0; i < pixels; i++) {
                OPJ_INT32 v = data[i];
                // Each decoded value is clamped to 0–255 before it becomes a byte.
                image->samples[i * image->channels + c] = static_cast<unsigned char>(v < 0     ? 0
                                                                                     : v > 255 ? 255
                                                                                               : v);
            }
        }
    }
    // A successful header read sets picture even when decoding fails later, so it is freed
    // whenever it is non-null.
    if (picture != nullptr) {
        opj_image_destroy(picture);
    }
    opj_stream_destroy(input);
    opj_destroy_codec(codec);
    if (!ok) {
        *message = "JPEG 2000 : le decodage a echoue" + (error.empty() ? "" : " : " + error);
    }
    return ok;
}

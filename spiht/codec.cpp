// Coding a picture into the codec's file and decoding a stream back into a picture: the
// transform, the weights, the engine over the right channel, and the search of the shortest
// prefix that reaches a quality.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "channels.h"
#include "codec.h"
#include "trees.h"

namespace {

// The decoder derives its geometry from the header's lines, columns and levels with the same call
// Encode makes, so both sides size the block alike. The message and the result of ChooseGeometry
// are not used here.
Geometry GeometryOf(const CodecHeader& header) {
    Geometry geometry;
    std::string unused;
    ChooseGeometry(header.lines, header.columns, header.levels, &geometry, &unused);
    return geometry;
}

} // namespace

// The engine's lists and flags are let go first. Then each component's coefficient vector becomes
// a block that is filled from the LSP, and the blocks are synthesised. A grey picture is written
// straight into the picture; a colour one is turned into RGB inside the luma block and then copied
// into the picture.
void RebuildPicture(Engine* engine, const CodecHeader& header, Image* picture,
                    std::vector<std::vector<float>>* coefficients, bool keepLsps) {
    Geometry geometry = GeometryOf(header);
    size_t count = static_cast<size_t>(geometry.lines) * geometry.columns;
    for (int c = 0; c < header.components; c++) {
        Component& component = engine->component[c];
        // The descendant planes, LIP, LIS and flags are freed before any block is allocated, so
        // they are never held together with the blocks.
        component.descendantPlanes = std::vector<int8_t>();
        component.LIP = std::vector<uint32_t>();
        component.LIS = std::vector<uint32_t>();
        component.flags.Release();
    }
    std::vector<std::vector<float>> blocks(header.components);
    float* pointers[3] = {};
    // In the decoder's colour, the second block lives in the picture's own samples: the picture
    // is written there once that block is spent, so that its pixels take no memory the blocks
    // have not already taken (the pages are mapped once, not twice). The coder's blocks take
    // the room of its pyramids instead.
    bool secondInPicture = header.components == 3 && coefficients == nullptr &&
                           engine->component[1].coefficients.empty();
    for (int c = 0; c < header.components; c++) {
        // The coder's pyramid is spent: the block takes its room.
        Component& component = engine->component[c];
        // After the swap, the block owns whatever the component held. In the decoder that is empty
        // storage; in the coder it is the spent pyramid, reused in place.
        blocks[c].swap(component.coefficients);
        // The coefficients are copied out after ReconstructComponent and before RemoveWeights, so
        // the caller gets the weighted values.
        if (coefficients != nullptr) {
            blocks[c].resize(count);
            ReconstructComponent(*engine, c, blocks[c].data());
            coefficients->push_back(blocks[c]);
            RemoveWeights(*engine, header.filter, c, blocks[c].data());
            pointers[c] = blocks[c].data();
        } else if (c == 1 && secondInPicture) {
            blocks[c] = std::vector<float>();
            // The picture's byte vector is sized to hold count floats, so the second block lives
            // there until ColumnPixelsToImage reuses the same memory.
            picture->samples.assign(count * sizeof(float), 0);
            pointers[c] = reinterpret_cast<float*>(picture->samples.data());
            RebuildUnweighted(*engine, header.filter, c, pointers[c]);
        } else {
            // RebuildUnweighted writes only the points of the LSP, so every other coefficient must
            // already be 0.
            blocks[c].assign(count, 0.0f);
            pointers[c] = blocks[c].data();
            RebuildUnweighted(*engine, header.filter, c, pointers[c]);
        }
        // HeldDecoding keeps the LSPs so later prefixes can be rebuilt without decoding again;
        // everyone else drops them here.
        if (!keepLsps) {
            component.LSP = std::vector<SignificantPoint>();
        }
    }
    // A grey picture skips the colour step: one channel, sized lines times columns, which
    // SynthesiseImage fills directly.
    if (header.components == 1) {
        picture->width = header.columns;
        picture->height = header.lines;
        picture->channels = 1;
        picture->samples.resize(static_cast<size_t>(header.columns) * header.lines);
        SynthesiseImage(pointers[0], geometry, header.filter, picture->samples.data());
        return;
    }
    // Each pyramid is synthesised in place. BlocksToColumnPixels then packs 8-bit RGB into the
    // luma block's memory, so both chroma blocks can be freed before the picture is filled.
    for (int c = 0; c < 3; c++) {
        SynthesisePyramid(pointers[c], geometry, header.filter);
    }
    BlocksToColumnPixels(pointers, geometry);
    blocks[1] = std::vector<float>();
    blocks[2] = std::vector<float>();
    if (!secondInPicture) {
        // Without the second block in it, the picture's old samples are freed before
        // ColumnPixelsToImage sizes them again.
        picture->samples = std::vector<unsigned char>();
    }
    ColumnPixelsToImage(reinterpret_cast<const unsigned char*>(pointers[0]), geometry, picture);
}

namespace {

// The arithmetic reader's budget is counted in bytes.
void StartReader(ArithmeticReader* reader, const uint8_t* stream, int64_t streamBytes) {
    StartDecoder(&reader->decoder, stream, streamBytes);
    reader->budget = streamBytes;
}
// The raw reader counts its budget in bits. For example, 1000 bytes give a budget of 8000.
void StartReader(RawReader* reader, const uint8_t* stream, int64_t streamBytes) {
    reader->bytes = stream;
    reader->budget = streamBytes * 8;
}

// The passes over a reader of the stream, the one that notes the changes when asked for.
template <class Reader, class NotingReader>
void ReadStream(Engine* engine, const uint8_t* stream, int64_t streamBytes) {
    // The noting reader is used only when changes are asked for; a plain decoding runs the reader
    // without it.
    if (engine->changes != nullptr) {
        NotingReader reader;
        StartReader(&reader, stream, streamBytes);
        RunPasses(engine, &reader);
    } else {
        Reader reader;
        StartReader(&reader, stream, streamBytes);
        RunPasses(engine, &reader);
    }
}

} // namespace

// The engine is prepared exactly as the coder prepared it, from the header's geometry, levels,
// components, mode, version, original size and first plane. Only then does it run the passes over
// the stream.
std::unique_ptr<Engine> DecodeLists(const CodecHeader& header, const uint8_t* stream,
                                    int64_t streamBytes, std::vector<LspChange>* changes,
                                    int64_t changesAfter) {
    Geometry geometry = GeometryOf(header);
    auto engine = std::make_unique<Engine>();
    PrepareEngine(engine.get(), geometry.lines, geometry.columns, header.levels,
                  header.components, header.mode, header.version);
    engine->originLines = header.lines;
    engine->originColumns = header.columns;
    engine->firstPlane = header.firstPlane;
    engine->changes = changes;
    engine->changesAfter = changesAfter;
    StartLists(engine.get());
    if (header.mode == ModeArithmetic) {
        ReadStream<ArithmeticReader, NotingArithmeticReader>(engine.get(), stream, streamBytes);
    } else {
        ReadStream<RawReader, NotingRawReader>(engine.get(), stream, streamBytes);
    }
    // The pointer to the caller's vector is cleared so the returned engine keeps no reference to
    // it.
    engine->changes = nullptr;
    return engine;
}

void DecodeStream(const CodecHeader& header, const uint8_t* stream, int64_t streamBytes,
                  Image* picture, std::vector<std::vector<float>>* coefficients) {
    // No changes are noted, and keepLsps is false, so every table is released once the picture is
    // built.
    std::unique_ptr<Engine> engine = DecodeLists(header, stream, streamBytes, nullptr, 0);
    RebuildPicture(engine.get(), header, picture, coefficients, false);
}

namespace {

// Runs the coder over the engine's prepared pyramids; returns the stream. A budget stop cuts
// the flushed stream to the budget: its first `budget` bytes decode what the coder held.
std::vector<uint8_t> RunCoder(Engine* engine, int64_t budget) {
    // A budget stop can leave the flush writing past the budget, so the bytes are cut back to it
    // afterwards.
    if (engine->mode == ModeArithmetic) {
        ArithmeticWriter writer;
        writer.budget = budget;
        RunPasses(engine, &writer);
        FlushEncoder(&writer.coder);
        if (static_cast<int64_t>(writer.coder.bytes.size()) > budget) {
            writer.coder.bytes.resize(budget);
        }
        return writer.coder.bytes;
    }
    RawWriter writer;
    // The byte budget becomes bits, capped so an INT64_MAX budget (no size asked) does not
    // overflow when multiplied by 8.
    writer.budget = budget > INT64_MAX / 8 ? INT64_MAX : budget * 8;
    RunPasses(engine, &writer);
    // A last byte with fewer than 8 bits written is still pending and is appended as it stands.
    if (writer.bitCount % 8 != 0) {
        writer.bytes.push_back(writer.pendingByte);
    }
    return writer.bytes;
}

double MeanSquaredErrorOfPsnr(double psnr) {
    return 255.0 * 255.0 / std::pow(10.0, psnr / 10);
}

} // namespace

// A one-channel result is compared against every channel of the reference at the same pixel. This
// covers a grey-coded source with three equal channels. Zero error gives infinity; a mean square
// of 65.025 gives 30 dB.
double PicturePsnr(const Image& reference, const Image& result) {
    size_t pixels = static_cast<size_t>(reference.width) * reference.height;
    double sum = 0;
    for (size_t p = 0; p < pixels; p++) {
        for (int ch = 0; ch < reference.channels; ch++) {
            int a = reference.samples[p * reference.channels + ch];
            int b = result.samples[result.channels == 1 ? p : p * result.channels + ch];
            sum += static_cast<double>((a - b) * (a - b));
        }
    }
    double meanSquared = sum / (static_cast<double>(pixels) * reference.channels);
    return meanSquared == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / meanSquared);
}


namespace {

// A digest of a picture's size and samples: enough to tell a source read again from another.
uint64_t Digest(const Image& image) {
    // The width, height and channels are mixed in before the samples, so the same bytes with
    // another shape give another digest. Samples go in eight bytes at a time as one word, then any
    // tail byte by byte.
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](uint64_t value) { digest = (digest ^ value) * 1099511628211ull; };
    mix(static_cast<uint64_t>(image.width));
    mix(static_cast<uint64_t>(image.height));
    mix(static_cast<uint64_t>(image.channels));
    size_t count = image.samples.size();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        memcpy(&word, &image.samples[i], sizeof word);
        mix(word);
    }
    for (; i < count; i++) {
        mix(image.samples[i]);
    }
    return digest;
}

// The coding, with the source either held throughout (`release` null) or let go and read again.
bool Encode(const Image& source, Image* release,
            const std::function<bool(Image*, std::string*)>* readAgain,
            const CodingRequest& request, CodingResult* result, std::string* message) {
    CodecHeader header;
    header.columns = source.width;
    header.lines = source.height;
    // A three-channel source whose channels are all equal is coded as one grey component.
    header.components = source.channels == 3 && !ChannelsEqual(source) ? 3 : 1;
    header.filter = request.filter;
    header.mode = request.mode;
    header.version = request.version;
    if (header.version < 1 || header.version > kFormatVersion) {
        *message = "version de format inconnue : " + std::to_string(header.version);
        return false;
    }
    int maxLevels = MaxLevels(source.width, source.height);
    // A level count of 0 means the default for the size, and the result is still checked against
    // MaxLevels.
    header.levels = request.levels > 0 ? request.levels : DefaultLevels(source.width, source.height);
    if (header.levels > maxLevels) {
        *message = "trop de niveaux pour " + std::to_string(source.width) + " x " +
                   std::to_string(source.height) + " : " + std::to_string(header.levels) +
                   " (au plus " + std::to_string(maxLevels) + ")";
        return false;
    }
    // The budget counts only stream bytes. For example, fileBytes 10022 leaves 10000, and
    // fileBytes 22 leaves 0.
    int64_t budget = INT64_MAX;
    if (request.fileBytes > 0) {
        if (request.fileBytes < kHeaderSize) {
            *message = "taille demandee trop petite : " + std::to_string(request.fileBytes) +
                       " octets, l'en-tete en prend " + std::to_string(kHeaderSize);
            return false;
        }
        budget = request.fileBytes - kHeaderSize;
    }
    Geometry geometry;
    if (!ChooseGeometry(header.lines, header.columns, header.levels, &geometry, message)) {
        return false;
    }

    auto engine = std::make_unique<Engine>();
    PrepareEngine(engine.get(), geometry.lines, geometry.columns, header.levels,
                  header.components, header.mode, header.version);
    // Each model of each component class is reset to a default BitModel before any pass.
    if (request.evenOdds) {
        for (auto& set : engine->models) {
            for (BitModel& model : set) {
                model = BitModel{};
            }
        }
    }
    engine->originLines = header.lines;
    engine->originColumns = header.columns;
    engine->progress = request.progress;
    size_t count = static_cast<size_t>(geometry.lines) * geometry.columns;
    float* blocks[3] = {};
    // The pyramids are built in the engine's own coefficient vectors, and blocks point into them.
    for (int c = 0; c < header.components; c++) {
        engine->component[c].coefficients.resize(count);
        blocks[c] = engine->component[c].coefficients.data();
    }
    if (header.components == 1) {
        GreyToBlock(source, geometry, blocks[0]);
    } else {
        ColourToBlocks(source, geometry, blocks);
    }
    uint64_t digest = 0;
    auto bringBack = [&]() {
        if (release == nullptr) {
            return true;
        }
        std::string problem;
        if (!(*readAgain)(release, &problem)) {
            *message = "source illisible a la relecture : " + problem;
            return false;
        }
        if (Digest(*release) != digest) {
            *message = "la source a change pendant le codage";
            return false;
        }
        return true;
    };
    if (release != nullptr) {
        digest = Digest(*release);
        release->samples = std::vector<unsigned char>();
    }
    for (int c = 0; c < header.components; c++) {
        AnalysePyramid(blocks[c], geometry, header.filter);
    }
    // The sum of the squared weighted coefficients is stored as the component's squared error
    // before any pass.
    for (int c = 0; c < header.components; c++) {
        ApplyWeights(*engine, header.filter, c, blocks[c]);
        double energy = 0;
        for (float value : engine->component[c].coefficients) {
            energy += static_cast<double>(value) * value;
        }
        engine->component[c].squaredError = energy;
    }
    // The first plane is clamped at -100, and the engine takes the clamped value back, so the
    // coder starts from the plane the header gives the decoder. For example, -150 becomes -100.
    engine->firstPlane = FirstPlane(*engine);
    header.firstPlane = engine->firstPlane < -100 ? -100 : engine->firstPlane;
    engine->firstPlane = header.firstPlane;
    BuildDescendantMaxima(engine.get());
    StartLists(engine.get());

    double pixels = static_cast<double>(source.width) * source.height;
    if (request.fileBytes <= 0) {
        // Coded a little beyond the goal by the coder's estimate, then cut to the shortest
        // prefix whose picture reaches it.
        engine->errorGoal = MeanSquaredErrorOfPsnr(request.quality + 0.5) * pixels;
    }
    std::vector<uint8_t> stream = RunCoder(engine.get(), budget);
    result->models.clear();
    // The models of each set are appended one after another, kContextCount per set.
    if (request.keepModels) {
        for (const auto& set : engine->models) {
            result->models.insert(result->models.end(), set, set + kContextCount);
        }
    }
    result->planes = engine->planeEnds;
    result->coefficients.clear();
    header.streamLength = static_cast<int64_t>(stream.size());

    // With a size goal, the picture is rebuilt from the coder's own LSPs, with no second decoding.
    if (request.fileBytes > 0) {
        RebuildPicture(engine.get(), header, &result->picture,
                       request.keepCoefficients ? &result->coefficients : nullptr, false);
    } else {
        // The coder's pyramid and lists are spent: only the stream is searched.
        std::vector<PlaneEnd> passEnds = engine->passEnds;
        engine.reset();
        if (!bringBack()) {
            return false;
        }
        int64_t length = QualityPrefix(source, header, stream, passEnds, request.quality, pixels,
                                       request.progress, &result->prefixesTried);
        header.streamLength = length;
        stream.resize(length);
        // Only the chosen prefix is decoded again, to give the picture and coefficients for the
        // cut stream.
        DecodeStream(header, stream.data(), length, &result->picture,
                     request.keepCoefficients ? &result->coefficients : nullptr);
        // Planes whose end lies beyond the cut are dropped, so the list keeps only planes the
        // prefix holds whole.
        while (!result->planes.empty() && result->planes.back().bytes > length) {
            result->planes.pop_back();
        }
    }
    if (request.fileBytes > 0) {
        engine.reset();
        if (!bringBack()) {
            return false;
        }
    }
    // The header stores the stream length in four bytes, so it is checked after any cut.
    if (header.streamLength > UINT32_MAX) {
        *message = "flot trop long pour le format (plus de 4 Go)";
        return false;
    }
    result->header = header;
    result->file.resize(kHeaderSize + stream.size());
    WriteHeader(header, result->file.data());
    std::copy(stream.begin(), stream.end(), result->file.begin() + kHeaderSize);
    result->psnr = PicturePsnr(source, result->picture);
    return true;
}

// The progress line goes once the coding ends, so that what follows starts a clean line.
void EndProgress(const CodingRequest& request) {
    if (request.progress != nullptr) {
        // A carriage return followed by the terminal's erase-to-end-of-line sequence clears the
        // rewritten line.
        fputs("\r\033[K", request.progress);
        fflush(request.progress);
    }
}

} // namespace

bool EncodePicture(const Image& source, const CodingRequest& request, CodingResult* result,
                   std::string* message) {
    // The progress line is cleared whether or not the coding succeeds.
    bool coded = Encode(source, nullptr, nullptr, request, result, message);
    EndProgress(request);
    return coded;
}

bool EncodeReleasingSource(Image* source, const std::function<bool(Image*, std::string*)>& readAgain,
                           const CodingRequest& request, CodingResult* result,
                           std::string* message) {
    // The same object is passed as both source and release, so its samples can be freed and
    // refilled during the coding.
    bool coded = Encode(*source, source, &readAgain, request, result, message);
    EndProgress(request);
    return coded;
}

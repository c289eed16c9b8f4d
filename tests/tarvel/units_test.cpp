// Unit tests of the tarvel steps: tree geometry, the table of descendant maxima against subtree
// walks, the bit writer, the store and its lists, the first bit plane and the refinement step.
#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "platform.h"
#include "strips.h"
#include "tarvel.h"

namespace {

struct TarvelUnits : ::testing::Test {
    TempDir dir;
    std::string previousDir;

    void SetUp() override {
        char buffer[PATH_MAX];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        previousDir = buffer;
        ASSERT_EQ(chdir(dir.path.c_str()), 0); // "fbin.dat" lands in the temporary directory
        Reset();
    }
    void TearDown() override {
        Release();
        EXPECT_EQ(chdir(previousDir.c_str()), 0);
    }
    // What the steps allocated, and the open stream, are given back.
    void Release() {
        if (bitFile != nullptr) {
            fclose(bitFile);
            bitFile = nullptr;
        }
        for (int list = LSP; list <= LIS; list++) {
            free(lists[list]);
            free(listLevels[list]);
            lists[list] = nullptr;
            listLevels[list] = nullptr;
        }
        ReleaseCoefficients();
        free(reconstruction);
        FreeTables();
        free(stripMarks);
        free(strip);
        reconstruction = strip = nullptr;
        stripMarks = nullptr;
    }
    // The state of a process that has just started, for each case of a table.
    void Reset() {
        Release();
        pendingByte = 0;
        pendingBits = 0;
        bitCount = 0;
        longueur = INT32_MAX;
        maxMagnitude = 0;
    }

    // Geometry and zeroed arrays for a decomposition, without reading anything.
    void Shape(int32_t lig, int32_t col, int32_t expos) {
        LIG = lig;
        COL = col;
        EXPOS = expos;
        SetGeometry();
        ReleaseCoefficients();
        FreeTables();
        coefficients = static_cast<float*>(calloc(height * width, sizeof(float)));
        MakeTables();
    }
    float& At(int32_t row, int32_t col) {
        return coefficients[col * height + row];
    }
    // Init on standard input taken from a file of the given bytes.
    void InitFrom(int32_t lig, int32_t col, int32_t expos, const std::string& input) {
        LIG = lig;
        COL = col;
        EXPOS = expos;
        WriteFile(dir.File("in.f32"), input);
        ASSERT_NE(freopen(dir.File("in.f32").c_str(), "rb", stdin), nullptr);
        Init();
    }
};

std::string FloatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

std::vector<std::pair<int, int>> OffspringOf(int32_t row, int32_t col) {
    int32_t rows[4] = {-1, -1, -1, -1};
    int32_t cols[4] = {-1, -1, -1, -1};
    std::vector<std::pair<int, int>> found;
    if (Offspring(rows, cols, row, col) == 1) {
        for (int k = 0; k < 4; k++) {
            found.emplace_back(rows[k], cols[k]);
        }
    }
    return found;
}

// Lowest band 4 x 4, three levels: an image of 32 x 32.
TEST_F(TarvelUnits, OffspringFollowTheBandsInCodingOrder) {
    Shape(4, 4, 3);
    EXPECT_EQ(halfHeight, 16);
    EXPECT_EQ(halfWidth, 16);
    using Points = std::vector<std::pair<int, int>>;
    struct Case {
        int row, col;
        Points offspring;
    };
    std::vector<Case> cases = {
        {0, 0, {}},
        {2, 2, {}},
        {0, 2, {}},
        {0, 1, {{0, 4}, {0, 5}, {1, 4}, {1, 5}}},
        {1, 0, {{4, 0}, {4, 1}, {5, 0}, {5, 1}}},
        {1, 1, {{4, 4}, {4, 5}, {5, 4}, {5, 5}}},
        {2, 3, {{2, 6}, {2, 7}, {3, 6}, {3, 7}}},
        {3, 2, {{6, 2}, {6, 3}, {7, 2}, {7, 3}}},
        {0, 4, {{0, 8}, {0, 9}, {1, 8}, {1, 9}}},
        {15, 15, {{30, 30}, {30, 31}, {31, 30}, {31, 31}}},
        {16, 0, {}},
        {0, 16, {}},
        {31, 31, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OffspringOf(c.row, c.col), c.offspring) << c.row << "," << c.col;
    }
}

TEST_F(TarvelUnits, GrandchildrenExistAboveTheTwoFinestLevels) {
    Shape(4, 4, 3);
    EXPECT_TRUE(HasGrandchildren(0, 1));
    EXPECT_TRUE(HasGrandchildren(4, 4));  // offspring (8, 8) still has offspring
    EXPECT_FALSE(HasGrandchildren(8, 0)); // offspring (16, 0) is on the finest level
    EXPECT_FALSE(HasGrandchildren(0, 0));
    EXPECT_FALSE(HasGrandchildren(20, 3));

    // One level: no lowest-band point has grandchildren, so no type-B set ever exists.
    Shape(4, 6, 1);
    for (int32_t row = 0; row < height; row++) {
        for (int32_t col = 0; col < width; col++) {
            EXPECT_FALSE(HasGrandchildren(row, col)) << row << "," << col;
        }
    }
}

// Positions hold rows and columns whatever the height (24 rows take 5 bits), give the elements
// of the arrays, the offspring in their order and the presence of grandchildren; the points with
// offspring leave bit 31 free for the type of an LIS entry.
TEST_F(TarvelUnits, PositionsFollowThePoints) {
    struct Geometry {
        int32_t lig, col, expos, rowShift;
    };
    for (Geometry g : {Geometry{4, 4, 3, 5}, Geometry{6, 2, 2, 5}, Geometry{2, 6, 1, 2}}) {
        Shape(g.lig, g.col, g.expos);
        EXPECT_EQ(rowShift, g.rowShift);
        for (int32_t row = 0; row < height; row++) {
            for (int32_t col = 0; col < width; col++) {
                uint32_t position = PositionOf(row, col);
                ASSERT_EQ(RowOf(position), row);
                ASSERT_EQ(ColOf(position), col);
                ASSERT_EQ(ElementOf(position), static_cast<size_t>(col * height + row));
                uint32_t offspring[4] = {0, 0, 0, 0};
                std::vector<std::pair<int, int>> found;
                if (OffspringAt(offspring, position) == 1) {
                    EXPECT_LT(position, typeB);
                    EXPECT_EQ(HasGrandchildrenAt(offspring), HasGrandchildren(row, col));
                    for (uint32_t child : offspring) {
                        found.emplace_back(RowOf(child), ColOf(child));
                    }
                }
                EXPECT_EQ(found, OffspringOf(row, col)) << row << "," << col;
            }
        }
    }
}

// Whether D(point) is significant in plane n, by the table, after PlaneLevel has set it up.
bool DSignificant(int32_t row, int32_t col, int32_t n) {
    int32_t level = PlaneLevel(n);
    return DescendantLevel(PositionOf(row, col)) >= level;
}

// Lowest band 2 x 2, two levels: (0, 1) has the offspring (0, 2), (0, 3), (1, 2), (1, 3) and,
// through (0, 2), the grandchildren (0, 4), (0, 5), (1, 4), (1, 5).
TEST_F(TarvelUnits, SetTestsCountOnlyTheirOwnSet) {
    Shape(2, 2, 2);
    At(0, 1) = 1000; // the point itself
    At(0, 2) = -90;  // offspring
    At(1, 3) = 80;
    At(0, 5) = std::nanf(""); // a grandchild that never counts
    BuildDescendantPlanes(-128);
    EXPECT_TRUE(DSignificant(0, 1, 6)); // 64 <= 90
    EXPECT_FALSE(DSignificant(0, 1, 7));
    EXPECT_FALSE(SSetB(PositionOf(0, 1), PlaneLevel(-126))); // no counted grandchild
    EXPECT_FALSE(SSetB(PositionOf(0, 1), PlaneLevel(-149)));
    EXPECT_TRUE(SSetB(PositionOf(0, 1), PlaneLevel(-150))); // threshold 0

    At(1, 4) = -4;
    BuildDescendantPlanes(-128);
    EXPECT_TRUE(SSetB(PositionOf(0, 1), PlaneLevel(2)));
    EXPECT_FALSE(SSetB(PositionOf(0, 1), PlaneLevel(3)));
    EXPECT_TRUE(DSignificant(0, 2, 2)); // the finest level only: (1, 4) and the NaN
    EXPECT_FALSE(DSignificant(0, 2, 3));

    EXPECT_EXIT(SSetB(PositionOf(4, 4), 1), ::testing::ExitedWithCode(255), "^SSetB erreur\n$");
}

// The subtree walk the table replaces.
void WalkMaximum(int32_t row, int32_t col, float& maximum) {
    int32_t rows[4];
    int32_t cols[4];
    if (Offspring(rows, cols, row, col) == 0) {
        return;
    }
    for (int k = 0; k < 4; k++) {
        WalkMaximum(rows[k], cols[k], maximum);
        float magnitude = std::fabs(coefficients[cols[k] * height + rows[k]]);
        if (magnitude > maximum) {
            maximum = magnitude;
        }
    }
}

// Every plane a run can reach, from the highest a float has to those of threshold 0, through
// the subnormal ones that have the tables made again for a lower floor, from a floor far below
// and from the one a run starts with: the points' codes, the sets' entries and their bits for
// the plane against the coefficients and subtree walks. The heights take the vector sweep, the
// one-at-a-time one, and both in a column.
TEST_F(TarvelUnits, SignificanceTablesAnswerAsTheCoefficients) {
    struct Geometry {
        int32_t lig, col, expos;
    };
    std::mt19937 random(3);
    const float specials[] = {0.0f,
                              -0.0f,
                              std::nanf(""),
                              -std::nanf(""),
                              1e-42f,
                              -std::ldexp(1.0f, -149),
                              std::ldexp(1.0f, -126),
                              8.0f,
                              -8.0f,
                              std::ldexp(1.5f, 120),
                              -std::numeric_limits<float>::max()};
    const size_t specialCount = sizeof specials / sizeof specials[0];
    const int32_t planes[] = {127, 121, 120, 119, 20, 3, 0, -5, -126, -127, -140, -149, -150, -151};
    for (Geometry g : {Geometry{2, 2, 1}, Geometry{8, 4, 1}, Geometry{2, 4, 3}, Geometry{6, 2, 2},
                       Geometry{4, 4, 4}}) {
        Shape(g.lig, g.col, g.expos);
        for (int32_t i = 0; i < height * width; i++) {
            // A third of special values, the rest spread over many magnitudes.
            coefficients[i] = random() % 3 == 0
                                  ? specials[random() % specialCount]
                                  : std::ldexp(static_cast<float>(random() % 2000) - 1000.0f,
                                               -static_cast<int>(random() % 12));
        }
        for (int32_t floor : {-128, FirstPlaneFloor(InitialBitPlane())}) {
            BuildDescendantPlanes(floor);
            for (int32_t n : planes) {
                float seuil = static_cast<float>(std::pow(2.0, n));
                int32_t level = PlaneLevel(n);
                for (int32_t row = 0; row < height; row++) {
                    for (int32_t col = 0; col < width; col++) {
                        float coefficient = At(row, col);
                        uint8_t code = pointCodes[CodeIndex(PositionOf(row, col))];
                        ASSERT_EQ((code & magnitudeBits) >= PointLevel(level),
                                  std::fabs(coefficient) >= seuil)
                            << row << "," << col << " plane " << n;
                        if (std::fabs(coefficient) >= seuil) {
                            ASSERT_EQ(code < negativeCode, coefficient >= 0) << row << "," << col;
                        }
                        uint32_t offspring[4];
                        if (OffspringAt(offspring, PositionOf(row, col)) == 0) {
                            continue;
                        }
                        float walked = 0;
                        WalkMaximum(row, col, walked);
                        ASSERT_EQ(DescendantLevel(PositionOf(row, col)) >= level, walked >= seuil)
                            << row << "," << col << " plane " << n;
                        float below = 0;
                        for (int k = 0; k < 4; k++) {
                            WalkMaximum(RowOf(offspring[k]), ColOf(offspring[k]), below);
                        }
                        ASSERT_EQ(SSetB(PositionOf(row, col), level), below >= seuil)
                            << row << "," << col << " plane " << n;
                        if (HasGrandchildrenAt(offspring)) {
                            ASSERT_EQ(GrandchildrenLevel(offspring) >= level, below >= seuil)
                                << row << "," << col << " plane " << n;
                        }
                    }
                }
            }
        }
    }
}

// Number of WriteBit calls that returned before the budget stop, kept outside the frame that
// the jump leaves.
int returnedCalls;

// Emits the bits until the budget stop; returns the calls that returned, or -1 when none
// stopped.
int EmitUntilStop(const std::vector<uint8_t>& bits) {
    returnedCalls = 0;
    if (setjmp(budgetJump) != 0) {
        return returnedCalls;
    }
    for (uint8_t bit : bits) {
        WriteBit(bit);
        returnedCalls++;
    }
    return -1;
}

TEST_F(TarvelUnits, BitsArePackedLowBitFirst) {
    struct Case {
        std::vector<uint8_t> bits;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {{1, 0, 0, 0, 0, 0, 0, 0}, "\x01"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "\x80"},
        {{1, 1, 0, 1, 0, 0, 0, 0}, "\x0b"},
        {{2, 0, 0, 0, 0, 0, 0, 255, 0, 1, 1}, "\x81"}, // any non-zero byte is a 1 bit
    };
    for (const Case& c : cases) {
        Reset();
        EXPECT_EQ(EmitUntilStop(c.bits), -1);
        EXPECT_EQ(bitCount, static_cast<int32_t>(c.bits.size()));
        CloseBitFile();
        EXPECT_EQ(ReadFile("fbin.dat"), c.bytes);
    }
}

// The bit that reaches the budget is counted and packed, and a byte it completes is written
// before the stop; the bits of an incomplete byte are not. An old stream is replaced.
TEST_F(TarvelUnits, BudgetStopsAtTheBitThatReachesIt) {
    struct Case {
        int32_t budget;
        int returned;
        int32_t bits;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {8, 7, 8, "\xff"}, {13, 12, 13, "\xff"}, {16, 15, 16, "\xff\xff"},
        {1, 0, 1, ""},     {0, 0, 1, ""},        {INT_MIN, 0, 1, ""},
    };
    for (const Case& c : cases) {
        Reset();
        WriteFile("fbin.dat", "an older and longer stream");
        longueur = c.budget;
        EXPECT_EQ(EmitUntilStop(std::vector<uint8_t>(40, 1)), c.returned) << c.budget;
        EXPECT_EQ(bitCount, c.bits) << c.budget;
        EXPECT_EQ(pendingBits, c.bits % 8) << c.budget;
        CloseBitFile();
        EXPECT_EQ(ReadFile("fbin.dat"), c.bytes) << c.budget;
    }
}

// Lowest band 2 x 4, two levels: 8 rows, 16 columns, read column after column.
TEST_F(TarvelUnits, InitReadsTheImageColumnAfterColumn) {
    std::vector<float> values(128 + 3);
    for (size_t i = 0; i < values.size(); i++) {
        values[i] = static_cast<float>(i);
    }
    InitFrom(2, 4, 2, FloatBytes(values));
    EXPECT_EQ(height, 8);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(halfHeight, 4);
    EXPECT_EQ(halfWidth, 8);
    EXPECT_EQ(coefficients[1 * height + 2], 10.0f); // row 2, column 1
    EXPECT_EQ(coefficients[127], 127.0f);
    EXPECT_EQ(ftell(stdin), 512); // the values past the image are not taken
    EXPECT_EQ(ListCapacity, 1000000);
    for (int list = LSP; list <= LIS; list++) {
        EXPECT_EQ(listLengths[list], 0);
        EXPECT_EQ(liveCounts[list], 0);
        EXPECT_EQ(listEnds[list], 0);
    }
    EXPECT_EQ(firstNewPoint, 0);
    for (int32_t i = 0; i < ListCapacity; i++) {
        ASSERT_EQ(reconstruction[i], 0.0f);
    }
}

// A value cut short counts as missing.
TEST_F(TarvelUnits, ShortInputLeavesZeros) {
    InitFrom(2, 2, 1, FloatBytes({1, 2, 3}) + "\x01\x02");
    EXPECT_EQ(coefficients[2], 3.0f);
    for (int32_t i = 3; i < 16; i++) {
        EXPECT_EQ(coefficients[i], 0.0f) << i;
    }
}

// A file is taken from where standard input stands, and left right after the image, whether its
// pages are mapped (the image at a multiple of 4 bytes) or read (elsewhere).
TEST_F(TarvelUnits, InputIsTakenFromWhereTheStreamStands) {
    std::vector<float> values(16);
    for (size_t i = 0; i < values.size(); i++) {
        values[i] = static_cast<float>(i) + 0.5f;
    }
    for (std::string header :
         {std::string("head"), std::string("header"), std::string(4096, 'h')}) {
        Reset();
        LIG = 2;
        COL = 2;
        EXPOS = 1;
        WriteFile(dir.File("in.f32"), header + FloatBytes(values) + "tail");
        ASSERT_NE(freopen(dir.File("in.f32").c_str(), "rb", stdin), nullptr);
        ASSERT_EQ(fseek(stdin, static_cast<long>(header.size()), SEEK_SET), 0);
        Init();
        for (int32_t i = 0; i < 16; i++) {
            ASSERT_EQ(coefficients[i], values[i]) << header.size();
        }
        EXPECT_EQ(ftell(stdin), static_cast<long>(header.size() + 64));
        EXPECT_EQ(fgetc(stdin), 't');
    }
}

// A mapped input that a truncation takes away under the run ends it as a failed read does.
TEST_F(TarvelUnits, InputLostUnderTheRunEndsIt) {
    InitFrom(2, 2, 1, FloatBytes(std::vector<float>(16, 1.0f)));
    EXPECT_EXIT(
        {
            if (truncate(dir.File("in.f32").c_str(), 0) != 0) {
                exit(3);
            }
            volatile float value = coefficients[15];
            (void)value;
            exit(0);
        },
        ::testing::ExitedWithCode(255), "^erreur lecture entree\n$");
}

// The image of a list of points, strip by strip, on shapes of one strip, several, and a last
// one that is narrower, with many points a strip and with few (the strip cleared whole or at its
// points); the room given for a strip holds anything to begin with.
TEST_F(TarvelUnits, PointImageIsWrittenStripByStrip) {
    struct Geometry {
        int32_t lig, col, expos, strips;
    };
    std::mt19937 random(5);
    for (int32_t sparseness : {3, 40}) {
        for (Geometry g : {Geometry{2, 2, 2, 1}, Geometry{2, 6, 1, 2}, Geometry{2, 2, 9, 4}}) {
            Shape(g.lig, g.col, g.expos);
            EXPECT_EQ(StripCount(), g.strips);
            std::vector<float> image(static_cast<size_t>(height) * width);
            std::vector<uint32_t> positions;
            std::vector<float> values;
            for (int32_t col = 0; col < width; col++) {
                for (int32_t row = 0; row < height; row++) {
                    if (random() % sparseness == 0) {
                        positions.push_back(PositionOf(row, col));
                        values.push_back(static_cast<float>(random() % 100) - 50.5f);
                        image[static_cast<size_t>(col) * height + row] = values.back();
                    }
                }
            }
            std::shuffle(positions.begin(), positions.end(), random); // values follow below
            for (size_t i = 0; i < positions.size(); i++) {
                values[i] = image[ElementOf(positions[i])];
            }
            std::vector<int32_t> marks(StripEndsRoom());
            std::vector<float> strip(StripFloats(), 7.0f); // room, whatever it holds
            std::vector<uint32_t> sortedPositions(positions.size());
            std::vector<float> sortedValues(positions.size());
            FILE* out = fopen(dir.File("image.f32").c_str(), "wb");
            ASSERT_NE(out, nullptr);
            EXPECT_TRUE(WritePointImage(
                out, positions.data(), values.data(), static_cast<int32_t>(positions.size()),
                sortedPositions.data(), sortedValues.data(), marks.data(), strip.data()));
            fclose(out);
            EXPECT_EQ(ReadFile(dir.File("image.f32")), FloatBytes(image))
                << g.expos << " " << sparseness;
        }
    }
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    uint32_t position = 0;
    float value = 1;
    uint32_t sortedPosition;
    float sortedValue;
    std::vector<int32_t> marks(StripEndsRoom());
    std::vector<float> strip(StripFloats());
    EXPECT_FALSE(WritePointImage(full, &position, &value, 1, &sortedPosition, &sortedValue,
                                 marks.data(), strip.data()));
    fclose(full);
}

// Over a million coefficients every list has room for all of them.
TEST_F(TarvelUnits, ListsHoldEveryCoefficientOfLargeImages) {
    InitFrom(2, 2, 10, "");
    EXPECT_EQ(ListCapacity, 2048 * 2048);
}

#if !defined(__SANITIZE_ADDRESS__)
// Address space of this process now, in bytes.
size_t AddressSpace() {
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm != nullptr) {
        if (fscanf(statm, "%lu", &pages) != 1) {
            pages = 0;
        }
        fclose(statm);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs Init on a 4096 x 4096 image of zeros with `room` bytes of address space to spare: the
// coefficient array takes 64 MiB, each list 64 MiB and the values of the LSP 64 MiB more.
void InitWithin(size_t room) {
    LIG = 16;
    COL = 16;
    EXPOS = 8;
    if (freopen("/dev/null", "rb", stdin) == nullptr) {
        exit(3);
    }
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = AddressSpace() + room;
    setrlimit(RLIMIT_AS, &limit);
    Init();
    exit(0);
}
#endif

// The coefficient array fails without a message, a list with its own.
TEST_F(TarvelUnits, AllocationFailuresOfInitEndTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
    EXPECT_EXIT(InitWithin(32u << 20), ::testing::ExitedWithCode(255), "^$");
    EXPECT_EXIT(InitWithin(200u << 20), ::testing::ExitedWithCode(255), "^Init : 3\n$");
    EXPECT_EXIT(InitWithin(1000u << 20), ::testing::ExitedWithCode(0), "^$");
#endif
}

// The limit counts appended points, removed ones included; an LIS entry carries its type.
TEST_F(TarvelUnits, AppendToAFullListEndsTheRun) {
    InitFrom(2, 2, 1, "");
    AjouterPoint(LIS, PositionOf(1, 1), typeBWaiting);
    AjouterPoint(LIS, PositionOf(0, 1), typeA);
    EXPECT_EQ(listLengths[LIS], 2);
    EXPECT_EQ(liveCounts[LIS], 2);
    EXPECT_EQ(lists[LIS][0], PositionOf(1, 1) | typeB);
    EXPECT_EQ(lists[LIS][1], PositionOf(0, 1));

    listLengths[LIP] = 999999;
    AjouterPoint(LIP, PositionOf(1, 2), 2);
    EXPECT_EQ(listLengths[LIP], 1000000);
    EXPECT_EQ(lists[LIP][0], PositionOf(1, 2));
    EXPECT_EXIT(AjouterPoint(LIP, PositionOf(1, 2), 2), ::testing::ExitedWithCode(255),
                "^AjouterPoint : 1\n$");
}

// The LIP by groups of siblings: the offspring of one parent share a group, in the slots of their
// order, a point of the lowest band has one of its own; the counts are of points.
TEST_F(TarvelUnits, LipKeepsSiblingsInOneGroup) {
    InitFrom(2, 2, 2, "");
    AjouterPoint(LIP, PositionOf(1, 1), 2, 9); // lowest band
    uint32_t offspring[4] = {};
    ASSERT_EQ(OffspringAt(offspring, PositionOf(1, 2)), 1);
    for (int32_t k = 0; k < 4; k++) {
        EXPECT_EQ(SlotPosition(offspring[0], k), offspring[k]) << k;
    }
    AppendOffspringToLip(offspring[0], 1, 0x85);
    AppendOffspringToLip(offspring[0], 3, 4);
    uint32_t others[4] = {};
    ASSERT_EQ(OffspringAt(others, PositionOf(0, 2)), 1);
    AppendOffspringToLip(others[0], 0, 0);

    EXPECT_EQ(listEnds[LIP], 3);
    EXPECT_EQ(listLengths[LIP], 4);
    EXPECT_EQ(liveCounts[LIP], 4);
    const uint32_t firsts[] = {PositionOf(1, 1), offspring[0], others[0]};
    const uint8_t slots[] = {9,         emptySlot, emptySlot, emptySlot, emptySlot, 0x85,
                             emptySlot, 4,         0,         emptySlot, emptySlot, emptySlot};
    for (int32_t g = 0; g < 3; g++) {
        EXPECT_EQ(lists[LIP][g], firsts[g]) << g;
    }
    EXPECT_EQ(std::vector<uint8_t>(listLevels[LIP], listLevels[LIP] + 12),
              std::vector<uint8_t>(slots, slots + 12));
}

// The LIS by groups of siblings: the sets a significant set splits into share a group; a set
// that turns into type B joins the group of type B that the list ends with only when that group
// holds its siblings and was appended in the same pass. Made again, the tables give each set its
// level again from its own slot: that of all its descendants for type A, of those below its
// offspring for type B; an empty slot stays empty.
TEST_F(TarvelUnits, LisKeepsSiblingsInOneGroup) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1000, 1000);
    std::vector<float> values(256);
    for (float& v : values) {
        v = value(random);
    }
    InitFrom(2, 2, 3, FloatBytes(values)); // 16 x 16
    uint32_t offspring[4] = {};
    uint32_t others[4] = {};
    ASSERT_EQ(OffspringAt(offspring, PositionOf(1, 1)), 1);
    ASSERT_EQ(OffspringAt(others, PositionOf(1, 0)), 1);
    const uint32_t first = offspring[0];
    const uint8_t levels[4] = {1, 2, 3, 4};
    AjouterPoint(LIS, PositionOf(0, 1), typeA, 7); // lowest band: a group of its own
    AppendOffspringSets(first, levels);
    // The pass began with 1 group, then with 3.
    AppendWaitingSet(first, 1, 5, 1);     // opens a group of type B after the one of type A
    AppendWaitingSet(first, 3, 6, 1);     // joins it: same siblings, same pass
    AppendWaitingSet(first, 0, 9, 3);     // the group was there before the pass
    AppendWaitingSet(others[0], 2, 8, 3); // other siblings

    const uint32_t firsts[] = {PositionOf(0, 1), first, first | typeB, first | typeB,
                               others[0] | typeB};
    const uint8_t e = emptySlot;
    const std::vector<uint8_t> slots = {7, e, e, e, 1, 2, 3, 4, e, 5, e, 6, 9, e, e, e, e, e, 8, e};
    ASSERT_EQ(listEnds[LIS], 5);
    EXPECT_EQ(listLengths[LIS], 9);
    EXPECT_EQ(liveCounts[LIS], 9);
    for (int32_t g = 0; g < 5; g++) {
        EXPECT_EQ(lists[LIS][g], firsts[g]) << g;
    }
    EXPECT_EQ(std::vector<uint8_t>(listLevels[LIS], listLevels[LIS] + 20), slots);

    BuildDescendantPlanes(-20);
    RefreshListLevels();
    for (int32_t g = 0; g < 5; g++) {
        for (int32_t k = 0; k < 4; k++) {
            uint8_t level = listLevels[LIS][4 * g + k];
            if (slots[4 * g + k] == emptySlot) {
                EXPECT_EQ(level, emptySlot) << g << " " << k;
                continue;
            }
            uint32_t position = SlotPosition(firsts[g] & ~typeB, k);
            float largest = 0;
            if ((firsts[g] & typeB) == 0) {
                WalkMaximum(RowOf(position), ColOf(position), largest);
            } else {
                uint32_t below[4];
                ASSERT_EQ(OffspringAt(below, position), 1);
                for (uint32_t child : below) {
                    WalkMaximum(RowOf(child), ColOf(child), largest);
                }
            }
            EXPECT_EQ(level, MagnitudeCode(largest)) << g << " " << k;
        }
    }
}

TEST_F(TarvelUnits, FirstBitPlaneFollowsTheLargestMagnitude) {
    struct Case {
        std::vector<float> values;
        int32_t plane;
        float largest;
    };
    float nan = std::nanf("");
    std::vector<Case> cases = {
        {{10}, 3, 10},       {{8}, 3, 8},
        {{7.99f}, 2, 7.99f}, {{1}, 0, 1},
        {{0.75f}, 0, 0.75f}, {{0.5f}, -1, 0.5f},
        {{0.3f}, -1, 0.3f},  {{0, -0.0f}, 0, 0},
        {{-10, 9}, 3, 10},   {{nan, 0.5f}, -1, 0.5f},
        {{nan}, 0, 0},       {{1024, 2047}, 10, 2047},
    };
    for (const Case& c : cases) {
        Shape(2, 2, 1);
        for (size_t i = 0; i < c.values.size(); i++) {
            coefficients[5 + i] = c.values[i];
        }
        EXPECT_EQ(InitialBitPlane(), c.plane) << c.values[0];
        EXPECT_EQ(maxMagnitude, c.largest) << c.values[0];
    }
    coefficients[15] = -std::numeric_limits<float>::infinity();
    EXPECT_EXIT(InitialBitPlane(), ::testing::ExitedWithCode(255), "^coefficient infini\n$");
}

// Every byte of the three tables that stands for a point, entry or coefficient of the image.
std::vector<uint8_t> TablesInImage() {
    std::vector<uint8_t> bytes;
    for (int32_t col = 0; col < width; col++) {
        for (int32_t row = 0; row < height; row++) {
            uint32_t position = PositionOf(row, col);
            bytes.push_back(pointCodes[CodeIndex(position)]);
            bytes.push_back(mantissas[ElementOf(position)]);
            if (row < halfHeight && col < halfWidth) {
                bytes.push_back(descendantPlanes[EntryIndex(position)]);
            }
        }
    }
    return bytes;
}

// The tables made in one sweep are those of the first plane's floor, and the plane is the first
// one, whether the largest magnitude lies in the lowest band or elsewhere (the image is then
// coded again), higher or lower than the lowest band's, or there is none; an infinity anywhere
// ends the run. Heights that the vector sweep takes whole, and in part.
TEST_F(TarvelUnits, FirstTablesAreThoseOfTheFirstPlane) {
    struct Case {
        int32_t lig, col, expos;
        int32_t row, col_; // where `planted` goes (row -1: nowhere)
        float planted;
    };
    const Case cases[] = {
        {4, 4, 3, -1, 0, 0},       {4, 4, 3, 20, 30, 5000}, {4, 4, 3, 2, 3, std::nanf("")},
        {6, 2, 2, 23, 7, -1e30f},  {6, 2, 2, 0, 0, 1e-3f},  {6, 2, 2, 10, 0, 1e-40f},
        {4, 4, 3, 31, 31, 511.9f}, {2, 2, 1, 3, 3, 1e-30f},
    };
    std::mt19937 random(5);
    for (bool zeros : {false, true}) {
        for (const Case& c : cases) {
            Shape(c.lig, c.col, c.expos);
            for (int32_t i = 0; i < height * width; i++) {
                coefficients[i] = zeros ? 0.0f
                                        : std::ldexp(static_cast<float>(random() % 2000) - 1000.0f,
                                                     -static_cast<int>(random() % 12));
            }
            if (c.row >= 0) {
                At(c.row, c.col_) = c.planted;
            }
            int32_t n = InitialBitPlane();
            float largest = maxMagnitude;
            BuildDescendantPlanes(FirstPlaneFloor(n));
            std::vector<uint8_t> tables = TablesInImage();
            memset(pointCodes, 0xee, TiledIndex(height - 1, width - 1, codeTilesDown) + 1);
            memset(descendantPlanes, 0xee,
                   TiledIndex(halfHeight - 1, halfWidth - 1, entryTilesDown) + 1);
            memset(mantissas, 0xee, static_cast<size_t>(height) * width);
            maxMagnitude = -1;

            std::string what =
                std::to_string(c.row) + "," + std::to_string(c.col_) + (zeros ? " on zeros" : "");
            ASSERT_EQ(BuildFirstTables(), n) << what;
            EXPECT_EQ(maxMagnitude, largest) << what;
            EXPECT_EQ(planeFloor, FirstPlaneFloor(n)) << what;
            EXPECT_EQ(TablesInImage(), tables) << what;
        }
    }
    At(height - 1, width - 1) = std::numeric_limits<float>::infinity();
    EXPECT_EXIT(BuildFirstTables(), ::testing::ExitedWithCode(255), "^coefficient infini\n$");
}

// One refinement bit: the sign comes from the reconstruction, equality goes to the 1 side,
// and the step of plane n is 2^(n-1). The entries appended since the last pass get no bit.
TEST_F(TarvelUnits, RefinementMovesHalfAnIntervalInMagnitude) {
    struct Case {
        float coefficient;
        float value;
        int32_t n;
        int bit;
        float refined;
    };
    std::vector<Case> cases = {
        {13, 12, 2, 1, 14},    {11, 12, 2, 0, 10},   {12, 12, 2, 1, 14},      {-13, -12, 2, 1, -14},
        {-11, -12, 2, 0, -10}, {-5, -0.0f, 1, 1, 1}, {3, 3.5f, -1, 0, 3.25f},
    };
    for (const Case& c : cases) {
        Reset();
        InitFrom(2, 2, 1, FloatBytes({0, c.coefficient}));
        AjouterPoint(LSP, PositionOf(1, 0), 2);
        reconstruction[0] = c.value;
        firstNewPoint = 1;
        AjouterPoint(LSP, PositionOf(0, 0), 2);
        reconstruction[1] = 7;
        RefinementPass(c.n);
        EXPECT_EQ(bitCount, 1) << c.coefficient;
        EXPECT_EQ(pendingByte, c.bit) << c.coefficient;
        EXPECT_EQ(reconstruction[0], c.refined) << c.coefficient;
        EXPECT_EQ(reconstruction[1], 7.0f); // new points only become old
        EXPECT_EQ(firstNewPoint, 2);
    }
}

} // namespace

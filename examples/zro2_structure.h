#ifndef DREL_EXAMPLES_ZRO2_STRUCTURE_H
#define DREL_EXAMPLES_ZRO2_STRUCTURE_H
// The shipped example's answer: monoclinic zirconia (baddeleyite, ZrO2),
// P 1 21/c 1, Z = 4, three independent atoms in general positions, with
// the cell and coordinates commonly given for its room-temperature form.
// The pattern generator simulates the powder pattern from these values; the
// checker compares a solution with them.
namespace DrelExample {

constexpr float kA = 5.1505f, kB = 5.2116f, kC = 5.3173f;
constexpr float kBetaDegrees = 99.23f;
constexpr const char* kSpaceGroup = "P 1 21/c 1";
constexpr const char* kCrystalName = "ZrO2";

struct Site {
  const char* name;
  const char* element;
  float biso;
  float x, y, z;
};
constexpr Site kSites[3] = {
    {"Zr", "Zr", 0.4f, 0.2754f, 0.0395f, 0.2083f},
    {"O1", "O", 0.6f, 0.0700f, 0.3317f, 0.3447f},
    {"O2", "O", 0.6f, 0.4496f, 0.7569f, 0.4792f},
};

// Origins of P 1 21/c 1 that describe the same structure: the
// half-translations of its Euclidean normaliser (P 1 2/m 1 on the halved
// cell).
constexpr float kOriginShifts[8][3] = {{0, 0, 0},     {0.5f, 0, 0},    {0, 0.5f, 0},
                                       {0, 0, 0.5f},  {0.5f, 0.5f, 0}, {0.5f, 0, 0.5f},
                                       {0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};

// Diffraction: Cu Kalpha1, 2theta 10 to 90 degrees in steps of 0.02.
constexpr float kWavelength = 1.5406f;
constexpr float k2ThetaMinDegrees = 10.0f, k2ThetaStepDegrees = 0.02f;
constexpr unsigned long kNbPoint = 4001;

}  // namespace DrelExample

#endif

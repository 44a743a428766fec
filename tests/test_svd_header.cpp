// <csvd/svd.h> declares no global name: it compiles after X11's macro
// `#define Complex 0`, and every name of the namespaced interface and of the
// interface of CSVD (csvd.h) is still free at global scope afterwards. A
// global declaration, or a using-directive, of any of them by the header
// would make this unit ill-formed.

#define Complex 0
#include <csvd/svd.h>
#undef Complex

#include <gtest/gtest.h>

#include <complex>
#include <type_traits>

namespace names {
struct Taken {};
}  // namespace names

struct View : names::Taken {};
struct RowMajor : names::Taken {};
struct ColMajor : names::Taken {};
struct Status : names::Taken {};
struct StatusName : names::Taken {};
struct Vectors : names::Taken {};
struct svd : names::Taken {};
struct svdvals : names::Taken {};
struct kMaxSize : names::Taken {};
struct kStackBytes : names::Taken {};
struct Complex : names::Taken {};
struct ComplexMatrix : names::Taken {};
struct maxA : names::Taken {};
struct CSVD : names::Taken {};
struct Norm : names::Taken {};
struct CSVDStatus : names::Taken {};
struct CheckedCSVD : names::Taken {};

namespace {

// Each name, looked up unqualified, is the struct above and nothing else.
template <class... T>
constexpr bool AllTaken() {
  return (std::is_base_of_v<names::Taken, T> && ...);
}
static_assert(
    AllTaken<View, RowMajor, ColMajor, Status, StatusName, Vectors, svd,
             svdvals, kMaxSize, kStackBytes, Complex, ComplexMatrix, maxA, CSVD,
             Norm, CSVDStatus, CheckedCSVD>());

// And the interface works from this unit: the 2 x 2 matrix diag(3, 4i).
TEST(SvdHeader, UsableBesideTheGlobalNames) {
  using C = std::complex<double>;
  const C a[4] = {C(3, 0), C(0, 0), C(0, 0), C(0, 4)};
  double s[2];
  C u[4], vh[4];
  EXPECT_EQ(csvd::svd(csvd::RowMajor(a, 2, 2), s, csvd::RowMajor(u, 2, 2),
                      csvd::RowMajor(vh, 2, 2)),
            csvd::Status::kSuccess);
  EXPECT_EQ(s[0], 4.0);
  EXPECT_EQ(s[1], 3.0);
}

}  // namespace

// Reference LAPACK's complex SVD drivers, column-major: the decomposition
// by bidiagonal QR (xgesvd) and by divide and conquer (xgesdd), by
// preconditioned one-sided Jacobi (zgejsv) and by one-sided Jacobi alone
// (zgesvj), the values alone of a real bidiagonal by dqds (xlasq1), and the
// minimum-norm least-squares solution (xgelss). gfortran
// passes the length of every CHARACTER argument, hidden, after the others.
// Only the targets that link LAPACK (csvd_testing_lapack) see this header.
#ifndef CSVD_TESTING_LAPACK_H
#define CSVD_TESTING_LAPACK_H

#include <complex>
#include <cstddef>

extern "C" {

// Complex double.
void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             std::complex<double>* a, const int* lda, double* s,
             std::complex<double>* u, const int* ldu, std::complex<double>* vt,
             const int* ldvt, std::complex<double>* work, const int* lwork,
             double* rwork, int* info, std::size_t jobu_len,
             std::size_t jobvt_len);
void zgesdd_(const char* jobz, const int* m, const int* n,
             std::complex<double>* a, const int* lda, double* s,
             std::complex<double>* u, const int* ldu, std::complex<double>* vt,
             const int* ldvt, std::complex<double>* work, const int* lwork,
             double* rwork, int* iwork, int* info, std::size_t jobz_len);
// m >= n. The values are sva scaled by rwork[1] / rwork[0] on return.
void zgejsv_(const char* joba, const char* jobu, const char* jobv,
             const char* jobr, const char* jobt, const char* jobp, const int* m,
             const int* n, std::complex<double>* a, const int* lda, double* sva,
             std::complex<double>* u, const int* ldu, std::complex<double>* v,
             const int* ldv, std::complex<double>* cwork, const int* lwork,
             double* rwork, const int* lrwork, int* iwork, int* info,
             std::size_t joba_len, std::size_t jobu_len, std::size_t jobv_len,
             std::size_t jobr_len, std::size_t jobt_len, std::size_t jobp_len);
// m >= n. The values are sva times rwork[0] on return.
void zgesvj_(const char* joba, const char* jobu, const char* jobv, const int* m,
             const int* n, std::complex<double>* a, const int* lda, double* sva,
             const int* mv, std::complex<double>* v, const int* ldv,
             std::complex<double>* cwork, const int* lwork, double* rwork,
             const int* lrwork, int* info, std::size_t joba_len,
             std::size_t jobu_len, std::size_t jobv_len);
void zgelss_(const int* m, const int* n, const int* nrhs,
             std::complex<double>* a, const int* lda, std::complex<double>* b,
             const int* ldb, double* s, const double* rcond, int* rank,
             std::complex<double>* work, const int* lwork, double* rwork,
             int* info);

// Complex single.
void cgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             std::complex<float>* a, const int* lda, float* s,
             std::complex<float>* u, const int* ldu, std::complex<float>* vt,
             const int* ldvt, std::complex<float>* work, const int* lwork,
             float* rwork, int* info, std::size_t jobu_len,
             std::size_t jobvt_len);
void cgesdd_(const char* jobz, const int* m, const int* n,
             std::complex<float>* a, const int* lda, float* s,
             std::complex<float>* u, const int* ldu, std::complex<float>* vt,
             const int* ldvt, std::complex<float>* work, const int* lwork,
             float* rwork, int* iwork, int* info, std::size_t jobz_len);
void cgelss_(const int* m, const int* n, const int* nrhs,
             std::complex<float>* a, const int* lda, std::complex<float>* b,
             const int* ldb, float* s, const float* rcond, int* rank,
             std::complex<float>* work, const int* lwork, float* rwork,
             int* info);

// The singular values alone of a real bidiagonal (d, e) by dqds, into d,
// non-increasing; work holds 4 n.
void dlasq1_(const int* n, double* d, double* e, double* work, int* info);
void slasq1_(const int* n, float* d, float* e, float* work, int* info);

}  // extern "C"

#endif  // CSVD_TESTING_LAPACK_H

// Reference LAPACK's complex SVD driver, column-major, with gfortran's hidden
// lengths of the two CHARACTER arguments after the others.
#ifndef CSVD_ACCURACY_ZGESVD_H
#define CSVD_ACCURACY_ZGESVD_H

#include <complex>
#include <cstddef>

extern "C" void zgesvd_(const char* jobu, const char* jobvt, const int* m,
                        const int* n, std::complex<double>* a, const int* lda,
                        double* s, std::complex<double>* u, const int* ldu,
                        std::complex<double>* vt, const int* ldvt,
                        std::complex<double>* work, const int* lwork,
                        double* rwork, int* info, std::size_t jobu_len,
                        std::size_t jobvt_len);

#endif  // CSVD_ACCURACY_ZGESVD_H

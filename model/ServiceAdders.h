// The frame every method of the request runs in, and what every
// Add...Service method shares: the encoded service date, the VAT rate, the
// number inserts of the amount checks and the adder's frame with its status
// outputs.
#ifndef CORVANTA_MODEL_SERVICEADDERS_H
#define CORVANTA_MODEL_SERVICEADDERS_H

#include <string>
#include <type_traits>

#include "common/ComMethodFrame.h"
#include "comrt/format.hpp"
#include "comrt/types.h"
#include "model/CMDInvoiceRequest.h"

namespace service_adders {

// The session number rides in the date's fraction: date + session x 1e-9.
// The validators receive it so; the session also keeps its own field.
inline DATE EncodedServiceDate(DATE dDate, LONG lSessionNumber) {
  return static_cast<double>(lSessionNumber) * 0.000000001 + dDate;
}

// Below 0 no VAT; 1 or more is a percentage; anything else a fraction.
inline double NormalisedVatRate(double dVatRate) {
  if (dVatRate < 0.0) return 0.0;
  if (dVatRate >= 1.0) return dVatRate * 0.01;
  return dVatRate;
}

// A number as the insert of an abort text, as the runtime's variant
// conversion to text writes it (16.3392, 0 for -0).
inline std::string NumberInsert(double value) { return comrt::number_text(value); }

// Two service values are the same when they differ by no more than this.
inline constexpr double kServiceTolerance = 0.0100001;

// A service the validator accepted counts there (session maxima, quantity
// limits, final checks) until the request refuses it after all: then it is
// taken back, on every way out but Keep(), so that the same service given
// correctly passes again. Validators that count nothing have no Withdraw.
template <class Session>
class ValidatedService {
 public:
  ValidatedService() = default;
  ValidatedService(const ValidatedService&) = delete;
  ValidatedService& operator=(const ValidatedService&) = delete;
  ~ValidatedService() {
    if (!session_) return;
    try {
      VARIANT_BOOL status = VARIANT_FALSE;
      session_->Withdraw(&status);
    } catch (...) {
      // The service is refused either way.
    }
  }
  // The session just accepted the service.
  void Arm(Session* session) { session_ = session; }
  // The request stored it.
  void Keep() { session_ = nullptr; }

 private:
  Session* session_ = nullptr;
};

}  // namespace service_adders

template <class Work, class Trace>
HRESULT CMDInvoiceRequest::Framed(VARIANT_BOOL* pbStatus, Work&& work, Trace&& trace) {
  return Framed(
      pbStatus, [this](HRESULT c) { return ReportError(c); }, work, trace);
}

template <class Report, class Work, class Trace>
HRESULT CMDInvoiceRequest::Framed(VARIANT_BOOL* pbStatus, Report&& report, Work&& work,
                                  Trace&& trace) {
  ComMethodFrame frame;
  if constexpr (std::is_same_v<decltype(work(frame)), bool>) {
    if (!work(frame)) return frame.hr;
  } else {
    work(frame);
  }
  return frame.Finish(pbStatus, report, Log(), m_lResetCount, [&] { return trace(frame.hr); });
}

template <class Body, class Trace>
HRESULT CMDInvoiceRequest::RunSetter(const CatchSite& site, VARIANT_BOOL* pbStatus, Body&& body,
                                     Trace&& trace) {
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(site, [&](HRESULT& hr) {
          if (!RefusedWhileBusy(hr)) body(hr);
        });
      },
      trace);
}

// The frame of every service adder: body() fills record and runs the
// family's check under the catch set and returns its result; plStatus gets
// the record's status, pbStatus is true only for 0, a negative result is
// reported as COM error info (a positive abort code is only returned), and
// trace(result, status) gives the trace line.
template <class Record, class Body, class Trace>
HRESULT CMDInvoiceRequest::RunServiceAdder(const CatchSite& site, Record& record, LONG* plStatus,
                                           VARIANT_BOOL* pbStatus, Body&& body, Trace&& trace) {
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(site, [&](HRESULT& hr) {
          if (!RefusedWhileBusy(hr)) hr = body();
        });
        if (plStatus) *plStatus = record.lStatus;
      },
      [&](HRESULT hr) { return trace(hr, record.lStatus); });
}

#endif

#include "sweep/settle_rule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace fanbench::sweep {

namespace {

// Models are told apart on the readings' noise, at least kCountNoiseRpm: a tach count
// leaves readings 30 rpm apart even without noise, and no model is the fan to the rpm.
// The counter carries the fraction of a count, so its rounding does not add up over
// readings as noise does: a level's uncertainty comes from the noise of sums of
// kNoiseBlock readings (per reading), at least kSummedNoiseRpm.
constexpr double kCountNoiseRpm = 15;
constexpr double kSummedNoiseRpm = 6;
constexpr std::size_t kNoiseBlock = 4;
// Until the readings show their noise, they are taken to have this much (+-1 count),
// as if it had been seen in this many readings.
constexpr double kPriorNoiseRpm = 25;
constexpr double kPriorWeight = 3;
// Models whose squared error, with the earlier steps', is within this many noise
// variances of the likeliest one.
constexpr double kPlausible = 9;
constexpr double kParameterCost = 2;
// Each model's steady speed, give or take this many of its standard errors.
constexpr double kStandardErrors = 2.5;
// The fewest readings a step is judged on.
constexpr std::size_t kFewestFitted = 6;
// The readings fitted at the most (the latest).
constexpr std::size_t kMostFitted = 256;
constexpr int kTimeConstants = 40;
constexpr double kFastest = 0.25;
// Points of a gate's mean (an even number).
constexpr int kGatePoints = 8;
// Overshoots (fractions of the change) of the fans allowed for; 0 is a first-order fan.
constexpr std::array kOvershoots{0.0, 0.05, 0.12, 0.25, 0.4};

struct Fit {
    double level = 0;          // the steady speed S
    double error = 0;          // squared error
    double levelVariance = 0;  // per unit noise variance
    int parameters = 1;
    double a = 0, b = 0;  // the gap's coefficients
};

// Least squares of y = S + a * g + b * h over y[first..] (h empty: y = S + a * g; both
// empty: a level only).
Fit fitLevel(const std::vector<double>& y, std::size_t first, const std::vector<double>& g,
             const std::vector<double>& h) {
    const std::size_t m = y.size() - first;
    const bool withG = !g.empty(), withH = !h.empty();
    // Normal equations of the centred problem: the level separates out.
    double gm = 0, hm = 0, ym = 0;
    for (std::size_t k = 0; k < m; ++k) {
        if (withG) gm += g[k];
        if (withH) hm += h[k];
        ym += y[first + k];
    }
    const double mm = static_cast<double>(m);
    gm /= mm, hm /= mm, ym /= mm;
    double sgg = 0, shh = 0, sgh = 0, sgy = 0, shy = 0, syy = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const double dg = withG ? g[k] - gm : 0, dh = withH ? h[k] - hm : 0;
        const double dy = y[first + k] - ym;
        sgg += dg * dg, shh += dh * dh, sgh += dg * dh;
        sgy += dg * dy, shy += dh * dy, syy += dy * dy;
    }
    Fit fit;
    const double det = sgg * shh - sgh * sgh;
    if (withH && det > 1e-9 * (sgg + shh) * (sgg + shh)) {
        const double a = (shh * sgy - sgh * shy) / det, b = (sgg * shy - sgh * sgy) / det;
        fit.level = ym - a * gm - b * hm;
        fit.error = std::max(0.0, syy - a * sgy - b * shy);
        // Var(S) = 1/m + [gm hm] M^-1 [gm hm]^T, M the centred normal matrix.
        fit.levelVariance = 1 / mm + (shh * gm * gm - 2 * sgh * gm * hm + sgg * hm * hm) / det;
        fit.parameters = 3;
        fit.a = a;
        fit.b = b;
    } else if (sgg > 1e-9) {
        const double a = sgy / sgg;
        fit.level = ym - a * gm;
        fit.error = std::max(0.0, syy - a * sgy);
        fit.levelVariance = 1 / mm + gm * gm / sgg;
        fit.parameters = 2;
        fit.a = a;
    } else {  // nothing left to decay in the window: a level only
        fit.level = ym;
        fit.error = syy;
        fit.levelVariance = 1 / mm;
    }
    return fit;
}

}  // namespace

SettleRule::SettleRule(int leastReports, int mostReports)
    : least_(std::max(1, leastReports)),
      most_(std::max(least_, mostReports)),
      models_(allModels()),
      shapes_(models_.size()) {
    restart();
}

void SettleRule::restart() {
    readings_.clear();
    for (Shape& cached : shapes_) cached = {};
    settled_ = false;
    estimate_ = 0;
    halfWidth_ = std::numeric_limits<double>::infinity();
    stepErrors_.clear();
    stepError_ = stepDof_ = stepBlockError_ = stepBlocks_ = 0;
}

void SettleRule::nextStep() {
    // What this step showed of the fan (its time constant, its overshoot, the readings'
    // noise) adds to what the steps before showed: one fan, one model, its own level
    // and gap at every step.
    if (!stepErrors_.empty()) {
        if (errors_.empty()) errors_.assign(stepErrors_.size(), 0);
        for (std::size_t i = 0; i < errors_.size(); ++i) errors_[i] += stepErrors_[i];
        pooledError_ += stepError_;
        pooledDof_ += stepDof_;
        pooledBlockError_ += stepBlockError_;
        pooledBlocks_ += stepBlocks_;
        ++steps_;
    }
    fromRest_ = settled_;
    mayBeSwinging_ = likeliestOvershoots_;
    restart();
}

void SettleRule::add(std::uint64_t rpm) {
    readings_.push_back(static_cast<double>(rpm));
    evaluate();
}

bool SettleRule::done() const {
    return settled_ || readings_.size() >= static_cast<std::size_t>(most_);
}

// The shape of a model's approach at the readings first..: g, and h for a swing that
// has a phase of its own (empty otherwise); both empty for a level alone. The gate means
// it is made of are kept per model and only added to as readings come.
void SettleRule::shape(std::size_t index, std::size_t first, std::vector<double>& g,
                       std::vector<double>& h) {
    const Model& model = models_[index];
    const std::size_t m = readings_.size() - first;
    g.clear();
    h.clear();
    if (model.tau == 0) return;
    Shape& cached = shapes_[index];
    if (cached.first != first) cached = {first, {}, {}};
    const double offset = static_cast<double>(first);  // the step's own clock
    if (model.overshoot == 0) {
        // A gate's mean of a first-order approach decays as the approach does.
        const double ratio = std::exp(-1 / model.tau);
        for (std::size_t k = cached.cosines.size(); k < m; ++k)
            cached.cosines.push_back(std::pow(ratio, offset + static_cast<double>(k)));
        g.assign(cached.cosines.begin(), cached.cosines.begin() + static_cast<long>(m));
        return;
    }
    const double lnP = std::log(model.overshoot);
    const double zeta = -lnP / std::sqrt(std::numbers::pi * std::numbers::pi + lnP * lnP);
    const double omega = std::sqrt(1 - zeta * zeta) / (zeta * model.tau);
    // Each reading is the mean over its report's gate (Simpson's rule).
    for (std::size_t k = cached.cosines.size(); k < m; ++k) {
        double gs = 0, hs = 0;
        for (int j = 0; j <= kGatePoints; ++j) {
            const double t = static_cast<double>(k) + offset + j / double(kGatePoints);
            const double weight = j == 0 || j == kGatePoints ? 1 : (j % 2 != 0 ? 4 : 2);
            const double envelope = std::exp(-t / model.tau);
            gs += weight * envelope * std::cos(omega * t);
            hs += weight * envelope * std::sin(omega * t);
        }
        cached.cosines.push_back(gs);
        cached.sines.push_back(hs);
    }
    // A fan that was at rest when the duty changed starts without a swing of its own: one
    // shape, the cosine and the sine that makes its start flat.
    const bool atRest = fromRest_ && !model.swinging;
    g.resize(m);
    for (std::size_t k = 0; k < m; ++k)
        g[k] =
            atRest ? cached.cosines[k] + cached.sines[k] / (omega * model.tau) : cached.cosines[k];
    if (!atRest) h.assign(cached.sines.begin(), cached.sines.begin() + static_cast<long>(m));
}

std::vector<SettleRule::Model> SettleRule::allModels() const {
    // A level alone (a fan that is there at once), and for each time constant from a
    // quarter of a report to half the step's limit, a first-order approach and
    // approaches that overshoot and swing back.
    const double slowest = std::clamp(most_ / 2.0, 1.0, static_cast<double>(kMostFitted));
    std::vector<Model> all{{0, 0, false}};
    for (int i = 0; i < kTimeConstants; ++i) {
        const double tau =
            kFastest * std::pow(slowest / kFastest, i / static_cast<double>(kTimeConstants - 1));
        for (double overshoot : kOvershoots) {
            all.push_back({tau, overshoot, false});
            // The same fan still swinging from the step before (its last row settled
            // within the tolerance, not to a standstill).
            if (overshoot > 0) all.push_back({tau, overshoot, true});
        }
    }
    return all;
}

void SettleRule::evaluate() {
    settled_ = false;
    halfWidth_ = std::numeric_limits<double>::infinity();
    stepErrors_.clear();
    const std::size_t n = readings_.size();
    const std::size_t first = n > kMostFitted ? n - kMostFitted : 0;
    const std::size_t m = n - first;
    if (m < kFewestFitted) return;

    const std::vector<Model>& all = models_;
    std::vector<Fit> fits;
    std::vector<double> g, h;
    for (std::size_t i = 0; i < all.size(); ++i) {
        shape(i, first, g, h);
        fits.push_back(fitLevel(readings_, first, g, h));
    }
    const Fit& best = *std::min_element(
        fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.error < b.error; });
    const double prior = kPriorWeight * kPriorNoiseRpm * kPriorNoiseRpm;
    stepDof_ = static_cast<double>(m) - 3;
    const double variance = std::max(kCountNoiseRpm * kCountNoiseRpm,
                                     (best.error + pooledError_ + prior) /
                                         (std::max(0.0, stepDof_) + pooledDof_ + kPriorWeight));
    // How well each model explains this step and the steps before, a parameter more
    // costing what it gains on noise alone. (Each model's own best over all the steps,
    // never a sum of each step's best: chance would then rule out the fan's own model.)
    std::vector<double> total(fits.size());
    for (std::size_t i = 0; i < fits.size(); ++i) {
        stepErrors_.push_back(fits[i].error);
        const double before = errors_.empty() ? 0 : errors_[i];
        total[i] = (fits[i].error + before) / variance +
                   kParameterCost * (fits[i].parameters - 1) * static_cast<double>(steps_ + 1);
    }
    // A fan that settled at the step before, as a fan that does not overshoot, is not
    // still swinging from it.
    if (fromRest_ && !mayBeSwinging_) {
        for (std::size_t i = 0; i < fits.size(); ++i)
            if (all[i].swinging) total[i] = std::numeric_limits<double>::infinity();
    }
    const std::size_t likeliest =
        static_cast<std::size_t>(std::min_element(total.begin(), total.end()) - total.begin());
    const Fit& chosen = fits[likeliest];
    likeliestOvershoots_ = all[likeliest].overshoot > 0;

    // The noise as the likeliest model leaves it (the step's best fit would have fitted
    // some of it), and the noise of the readings' sums, summed in blocks from the latest
    // reading back; both corrected for the fit's parameters.
    stepError_ = chosen.error;
    shape(likeliest, first, g, h);
    stepBlockError_ = stepBlocks_ = 0;
    for (std::size_t end = n; end >= first + kNoiseBlock; end -= kNoiseBlock) {
        double sum = 0;
        for (std::size_t i = end - kNoiseBlock; i < end; ++i) {
            const std::size_t k = i - first;
            sum += readings_[i] - chosen.level - (g.empty() ? 0 : chosen.a * g[k]) -
                   (h.empty() ? 0 : chosen.b * h[k]);
        }
        stepBlockError_ += sum * sum / kNoiseBlock;
        ++stepBlocks_;
    }
    // The fit took its parameters from these same sums: as many fewer blocks of noise.
    const double fitted = static_cast<double>(chosen.parameters);
    if (stepBlocks_ > fitted) {
        stepBlockError_ *= stepBlocks_ / (stepBlocks_ - fitted);
    } else {
        stepBlockError_ = stepBlocks_ = 0;
    }
    const double levelNoise =
        std::max(kSummedNoiseRpm * kSummedNoiseRpm,
                 (stepBlockError_ + pooledBlockError_ + kPriorNoiseRpm * kPriorNoiseRpm) /
                     (stepBlocks_ + pooledBlocks_ + 1));

    double halfWidth = 0;
    for (std::size_t i = 0; i < fits.size(); ++i) {
        if (total[i] > total[likeliest] + kPlausible) continue;
        // A model the readings only just allow adds its level, with less of its own
        // uncertainty the closer it is to being ruled out.
        const double margin = 1 - (total[i] - total[likeliest]) / kPlausible;
        halfWidth = std::max(halfWidth, std::fabs(fits[i].level - chosen.level) +
                                            kStandardErrors * std::sqrt(margin) *
                                                std::sqrt(levelNoise * fits[i].levelVariance));
    }
    estimate_ = chosen.level;
    halfWidth_ = halfWidth;
    settled_ = n >= static_cast<std::size_t>(least_) && halfWidth <= kToleranceRpm;
}

std::uint64_t SettleRule::speed() const {
    if (settled_) return static_cast<std::uint64_t>(std::llround(std::max(0.0, estimate_)));
    const std::size_t n = readings_.size(), last = std::min(n, static_cast<std::size_t>(least_));
    if (last == 0) return 0;
    double sum = 0;
    for (std::size_t i = n - last; i < n; ++i) sum += readings_[i];
    return static_cast<std::uint64_t>(std::llround(sum / static_cast<double>(last)));
}

}  // namespace fanbench::sweep

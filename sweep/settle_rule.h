#pragma once
// When a step's readings have settled, and at what speed: fed the step's readings one by
// one, it knows nothing of terminals, tables or the line.
//
// After a duty change a fan closes in on its new speed: a first-order fan's gap shrinks
// by the same factor every report, a fan with a speed controller of its own may swing
// past and back. The rule fits every such approach to the step's readings (each reading
// a gate's mean): a level alone, and for 40 time constants from a quarter of a report to
// half the step's limit, a first-order approach and approaches that overshoot by 5 to
// 40 %. The fan is the same at every step, so a model is judged on this step and every
// step before (its squared error over the noise, a parameter more costing two); the
// models within 9 of the likeliest are those the readings cannot rule out. The noise is
// what the fits leave over the sweep, at least 15 rpm (sums of four readings, where a
// count's carried rounding cancels, for a level's uncertainty). The step
// has settled when every model left puts the steady speed within 15 rpm of the
// likeliest one's, counting 2.5 standard errors of its own (fewer, the closer it is to
// being ruled out), and the step has had `leastReports` readings. Its speed is the
// likeliest model's level: once the approach has died away, the mean of the readings.
// A fan still on its way, or whose readings are too few or too noisy to tell where it
// is going, has not settled.

#include <cstdint>
#include <vector>

namespace fanbench::sweep {

class SettleRule {
  public:
    // `leastReports`: the fewest readings a step averages; `mostReports`: the step's
    // limit, which also bounds the slowest fan the rule allows for.
    SettleRule(int leastReports, int mostReports);

    // A new step: what the readings so far showed of the fan's time constant is kept,
    // the readings are not.
    void nextStep();
    // The readings so far were of another duty: forgotten, and what they showed too.
    void restart();
    void add(std::uint64_t rpm);

    bool settled() const { return settled_; }
    // Whether the step is over: settled, or the limit reached.
    bool done() const;
    // The step's speed: the settled estimate, rounded to 1 rpm; not settled, the mean of
    // its last `leastReports` readings.
    std::uint64_t speed() const;
    std::size_t count() const { return readings_.size(); }

    // How far (rpm) the readings leave the steady speed open, as of the last reading;
    // infinite while there are too few readings.
    double uncertainty() const { return halfWidth_; }

    static constexpr double kToleranceRpm = 15;

  private:
    struct Model {
        double tau;        // reports; 0: a level alone
        double overshoot;  // fraction of the change; 0: first order
        bool swinging;     // overshooting: started with a swing of its own
    };
    // A model's gate means from the step's reading `first` on.
    struct Shape {
        std::size_t first = 0;
        std::vector<double> cosines, sines;
    };
    std::vector<Model> allModels() const;
    void shape(std::size_t index, std::size_t first, std::vector<double>& g,
               std::vector<double>& h);
    void evaluate();

    int least_, most_;
    std::vector<Model> models_;
    std::vector<Shape> shapes_;
    std::vector<double> readings_;
    bool settled_ = false;
    double estimate_ = 0;
    double halfWidth_ = 0;
    // Per model, its squared error: this step's, and summed over the steps before.
    std::vector<double> stepErrors_, errors_;
    int steps_ = 0;
    // Whether the fan had settled when this step's duty was commanded, and whether it
    // may still have been swinging then (the step before took it for a fan that
    // overshoots); whether this step takes it for one.
    bool fromRest_ = false;
    bool mayBeSwinging_ = true;
    bool likeliestOvershoots_ = false;
    // The best fit's squared error and its degrees of freedom: this step's, and pooled
    // over the steps before (the readings' noise).
    double stepError_ = 0, stepDof_ = 0, pooledError_ = 0, pooledDof_ = 0;
    // The same of the residuals' block sums.
    double stepBlockError_ = 0, stepBlocks_ = 0, pooledBlockError_ = 0, pooledBlocks_ = 0;
};

}  // namespace fanbench::sweep

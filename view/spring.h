#pragma once

// A damped spring of unit mass pulling value towards target.
class Spring
{
public:
    Spring(double stiffness, double damping)
        : stiffness(stiffness)
        , damping(damping)
    {
    }

    // One semi-implicit Euler step. False when this step brought the spring to rest; it then holds
    // its target exactly.
    bool step(double dt)
    {
        const double force = (target - value) * stiffness;
        velocity += dt * (force - velocity * damping);
        value += dt * velocity;
        // Written so that NaN never counts as rest.
        if (velocity < restThreshold && velocity > -restThreshold && target - value < restThreshold
            && target - value > -restThreshold) {
            value = target;
            velocity = 0;
            return false;
        }
        return true;
    }

    double value = 0;
    double target = 0;
    double velocity = 0;
    const double stiffness;
    const double damping;

private:
    static constexpr double restThreshold = 0.002;
};

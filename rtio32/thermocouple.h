// Temperatures of thermocouple inputs, with cold-junction compensation.
#pragma once

// Degrees Celsius of a thermocouple of type index 0 to 6 (B, E, J, K, R,
// S, T) measuring volts, its cold-junction sensor reading coldJunctionVolts
// (0.024 V per degree); 0 outside the type's tables.
float linearizeThermocouple(float volts, float coldJunctionVolts, int type);
// The same for a total thermoelectric voltage in microvolts.
float thermocoupleTemperature(float microvolts, int type);

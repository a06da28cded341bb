#version 120
// The running sum of the directions' contributions: "accum" times this direction's value, plus what was
// summed before unless the sum starts afresh ("load" 1).
uniform sampler2D pass; // this direction's contributions
uniform sampler2D dest; // the sum so far
uniform int load;
uniform float accum;

void main()
{
    vec2 texel = gl_TexCoord[0].st;
    float sum = accum * texture2D(pass, texel).r;
    if (load != 1)
        sum += texture2D(dest, texel).r;
    gl_FragColor = vec4(sum, 0.0, 0.0, 1.0);
}

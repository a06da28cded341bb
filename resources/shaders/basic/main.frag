#version 120
// Smooth diffuse lighting of the current or vertex colour by light 0.
varying vec3 eyePosition;
varying vec3 eyeNormal;

void main()
{
    vec3 normal = normalize(eyeNormal);
    vec3 toEye = normalize(-eyePosition);
    if (dot(normal, toEye) < 0.0)
        normal = -normal;
    vec4 light = gl_LightSource[0].position;
    vec3 toLight = normalize(light.w == 0.0 ? light.xyz : light.xyz - eyePosition);
    float diffuse = max(dot(normal, toLight), 0.0);
    vec3 color = gl_Color.rgb * (0.3 + 0.7 * diffuse);

    gl_FragColor = vec4(color, gl_Color.a);
}
